#!/bin/sh
# The shipped library needs only the C library at run time and shows only its
# own exports; the program and a C consumer run.
lib=$1 cli=$2 consumer=$3 sanitize=$4
fail() { echo "FAIL: $*"; exit 1; }

if [ -z "$sanitize" ]; then
  needed=$(readelf -d "$lib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
  [ "$needed" = "libc.so.6" ] || fail "NEEDED is '$needed', expected libc.so.6 alone"
fi
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libteralune.so.1" ] || fail "SONAME is '$soname'"
extra=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v '^teralune_')
[ -z "$extra" ] || fail "symbols beyond teralune_*: $extra"
nm -D --defined-only "$lib" | awk '$2 != "T" {print}' | grep . && fail "exports that are not functions"

[ "$("$cli" version)" = "1.0.0" ] || fail "teralune version"
"$cli" no_such_module 2>/dev/null; [ $? -eq 2 ] || fail "unknown module must exit 2"
"$cli" no_such_module 2>&1 | grep -q "valid modules:.*os" || fail "unknown module must list the valid names"
"$consumer" >/dev/null || fail "C consumer"
echo "shipped library ok"
