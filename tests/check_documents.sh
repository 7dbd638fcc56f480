#!/bin/sh
# Every document that the tests and the program produce matches the schema:
# the test suite logs the documents it checks, the program prints every module
# on this machine, and in a private network namespace the whole report too.
tests=$1 cli=$2 schema=$3 modules=$4 here=$(dirname "$0")
python=/usr/bin/python3
$python -c "import jsonschema" 2>/dev/null || { echo "SKIP: python3-jsonschema is not installed"; exit 77; }
log=$(mktemp /tmp/teralune-documents-XXXXXX)
trap 'rm -f "$log"' EXIT
TERALUNE_DOCUMENT_LOG=$log "$tests" --gtest_brief=1 --gtest_filter=-Descriptors.*:Frame.EndedThreadsGiveTheirDocumentBack:PublicIp.UnloadingLeavesOnlyTheRequestsStillRunning >/dev/null || { echo "FAIL: the test suite failed"; exit 1; }
# Every module of the registry that needs no network.
for m in $(awk '$3 != "NETWORK" {print $1}' "$modules"); do
  "$cli" "$m" >>"$log" || { echo "FAIL: teralune $m"; exit 1; }
done
"$cli" --pretty os | $python -m json.tool >/dev/null || { echo "FAIL: --pretty output is not JSON"; exit 1; }
# Without network access the lookup fails at once; a normal user makes the
# network namespace inside a user namespace.
if [ "$(id -u)" = 0 ]; then offline="unshare -n"; else offline="unshare -rn"; fi
$offline true 2>/dev/null || { echo "SKIP: no private network namespace for the whole report"; exit 77; }
$offline "$cli" >>"$log" && $offline "$cli" public_ip >>"$log" || { echo "FAIL: the whole report"; exit 1; }
$offline "$cli" --pretty | $python -m json.tool >/dev/null || { echo "FAIL: --pretty report"; exit 1; }
$python "$here/validate_documents.py" "$schema" "$log"
