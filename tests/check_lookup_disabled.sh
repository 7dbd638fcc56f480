#!/bin/sh
# The public IP lookup switched off: a library built with an empty endpoint
# host, and the normal build with TERALUNE_GEOIP_HOST set empty, print the
# "lookup disabled" document and open no internet socket, neither for the
# module nor for the whole report.
set -eu
source=$1 cli=$2
fail() { echo "FAIL: $*"; exit 1; }
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
work=$(mktemp -d /tmp/teralune-nolookup-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work/build" -DTERALUNE_GEOIP_HOST= -DTERALUNE_BUILD_TESTS=OFF \
  -DTERALUNE_BUILD_BENCHMARKS=OFF >"$work/log" 2>&1 || { cat "$work/log"; fail "configure"; }
cmake --build "$work/build" -j 2 --target teralune_cli >"$work/log" 2>&1 || { cat "$work/log"; fail "build"; }
disabled='{"public_ip":{"ip":"unknown","country":"unknown","city":"unknown","error":"public_ip: lookup disabled"}}'

# no_inet_socket LABEL COMMAND...: runs the command under strace.
no_inet_socket() {
  label=$1; shift
  strace -f -qq -e trace=socket -o "$work/trace" "$@" >"$work/out" || fail "$label: exit status $?"
  if grep -E 'AF_INET6?[,)]' "$work/trace"; then fail "$label opened an internet socket"; fi
}
for variable in unset "set to a host"; do
  if [ "$variable" = unset ]; then run="env -u TERALUNE_GEOIP_HOST"; else run="env TERALUNE_GEOIP_HOST=geo.example"; fi
  no_inet_socket "empty-host build, variable $variable: public_ip" $run "$work/build/teralune" public_ip
  [ "$(cat "$work/out")" = "$disabled" ] || fail "empty-host build prints $(cat "$work/out")"
  no_inet_socket "empty-host build, variable $variable: the whole report" $run "$work/build/teralune"
  grep -q '"public_ip":{"ip":"unknown","country":"unknown","city":"unknown"}' "$work/out" || fail "report section"
  $run "$work/build/teralune" --list | grep -q '^public_ip  *disabled' || fail "--list does not say disabled"
done
no_inet_socket "TERALUNE_GEOIP_HOST= public_ip" env TERALUNE_GEOIP_HOST= "$cli" public_ip
[ "$(cat "$work/out")" = "$disabled" ] || fail "the variable does not switch the lookup off: $(cat "$work/out")"
no_inet_socket "TERALUNE_GEOIP_HOST= whole report" env TERALUNE_GEOIP_HOST= "$cli"
env TERALUNE_GEOIP_HOST= "$cli" --list | grep -q '^all  *sleeps 200 ms  ' || fail "--list of all"
env -u TERALUNE_GEOIP_HOST "$cli" --list | grep -q '^public_ip  *network' || fail "--list does not say network"
echo "lookup switched off: no internet socket"
