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
catalogue="teralune_battery teralune_boot_time teralune_cpu teralune_cpu_temp teralune_desktop_environment
teralune_disk teralune_get_all teralune_gpu teralune_host teralune_kernel teralune_last_error teralune_locale
teralune_logo teralune_memory teralune_network teralune_os teralune_packages teralune_process_count
teralune_public_ip teralune_resolution teralune_shell teralune_swap teralune_terminal teralune_terminal_font
teralune_uptime teralune_user teralune_version teralune_window_manager"
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort | tr '\n' ' ')
expected=$(echo $catalogue | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$exported" = "$expected" ] || fail "exports differ from the catalogue: $exported"
nm -D --defined-only "$lib" | awk '$2 != "T" {print}' | grep . && fail "exports that are not functions"

[ "$("$cli" version)" = "1.0.0" ] || fail "teralune version"
"$cli" no_such_module 2>/dev/null; [ $? -eq 2 ] || fail "unknown module must exit 2"
"$cli" no_such_module 2>&1 | grep -q "valid modules:.*os" || fail "unknown module must list the valid names"
"$consumer" >/dev/null || fail "C consumer"
# Output errors end the program with a non-zero status, not a signal.
"$cli" os >/dev/full 2>/dev/null; [ $? -eq 1 ] || fail "a full device must exit 1"
rc_file=$(mktemp)
{ sleep 0.3; "$cli" os kernel memory 2>/dev/null; echo $? >"$rc_file"; } | true
[ "$(cat "$rc_file")" = 1 ] || fail "a closed pipe must exit 1, got $(cat "$rc_file")"
rm -f "$rc_file"
echo "shipped library ok"
