#!/bin/sh
# The shipped library needs only the C library at run time and shows only its
# own exports; the program and a C consumer run.
lib=$1 cli=$2 consumer=$3 modules=$4 sanitize=${5:-}
fail() { echo "FAIL: $*"; exit 1; }

if [ -z "$sanitize" ]; then
  needed=$(readelf -d "$lib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
  [ "$needed" = "libc.so.6" ] || fail "NEEDED is '$needed', expected libc.so.6 alone"
fi
# Built as distributions build libraries: bound at load with read-only
# relocations (full RELRO), a stack that is not executable, stack protector,
# fortified calls, stack-clash probes and, on x86-64, indirect-branch
# landing pads at every export.
readelf -d "$lib" | grep -Eq '\(FLAGS_1\) +Flags: .*NOW' || fail "the library is not bound at load (-z now)"
readelf -lW "$lib" | grep -q '^ *GNU_RELRO ' || fail "no GNU_RELRO segment"
readelf -lW "$lib" | awk '$1 == "GNU_STACK" {print $(NF-1)}' | grep -qx RW || fail "the stack is not RW only"
if [ -z "$sanitize" ]; then
  # One pointer of static TLS: a library loaded with dlopen takes that of
  # the loader's small surplus.
  tls=$(readelf -lW "$lib" | awk '$1 == "TLS" {print $6}')
  [ "$tls" = 0x000008 ] || fail "static TLS is '$tls' bytes, not one pointer (0x000008)"
  nm -D --undefined-only "$lib" | grep -q ' __stack_chk_fail@' || fail "no stack protector"
  nm -D --undefined-only "$lib" | grep -q '_chk@' || fail "no fortified calls"
  objdump -d --no-show-raw-insn "$lib" | grep -Eq 'or[q]? +\$0x0,\(%rsp\)|str +xzr, \[sp' ||
    [ "$(uname -m)" != x86_64 ] || fail "no stack-clash probes"
  if [ "$(uname -m)" = x86_64 ]; then
    for f in teralune_os teralune_get_all teralune_metrics; do
      objdump -d --no-show-raw-insn --disassemble=$f "$lib" | grep -A1 "<$f>:" | grep -q endbr64 ||
        fail "$f does not begin with endbr64 (-fcf-protection)"
    done
  fi
fi
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libteralune.so.1" ] || fail "SONAME is '$soname'"
# The catalogue: one export per module of the registry, and the seven others.
catalogue="$(awk '{print $2}' "$modules") teralune_get_all teralune_metrics teralune_version teralune_last_error teralune_logo
  teralune_get teralune_modules"
# The public header declares exactly the catalogue.
header=$(dirname "$0")/../include/teralune.h
declared=$(sed -n 's/^TERALUNE_API [a-z_ ]*\** *\(teralune_[a-z_]*\)(.*/\1/p' "$header" | sort | tr '\n' ' ')
[ "$declared" = "$(echo $catalogue | tr ' ' '\n' | sort | tr '\n' ' ')" ] || fail "teralune.h declares: $declared"
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort | tr '\n' ' ')
expected=$(echo $catalogue | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$exported" = "$expected" ] || fail "exports differ from the catalogue: $exported"
nm -D --defined-only "$lib" | awk '$2 != "T" {print}' | grep . && fail "exports that are not functions"

"$cli" version | grep -Eqx "[0-9]+\.[0-9]+\.[0-9]+" || fail "teralune version"
"$cli" no_such_module 2>/dev/null; [ $? -eq 2 ] || fail "unknown module must exit 2"
"$cli" no_such_module 2>&1 | grep -q "valid modules:.*os" || fail "unknown module must list the valid names"
# The program knows every module of the registry.
for key in $(awk '{print $1}' "$modules"); do
  "$cli" --list | grep -q "^$key " || fail "teralune --list lacks $key"
done
"$consumer" >/dev/null || fail "C consumer"
# Output errors end the program with a non-zero status, not a signal.
"$cli" os >/dev/full 2>/dev/null; [ $? -eq 1 ] || fail "a full device must exit 1"
keys() { /usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); print(" ".join(d))'; }
# A reader that went away ends the program quietly, as the signal ends a
# command-line tool (status 128 + 13), whenever it goes.
rc_file=$(mktemp)
for wait in 0 0.3; do
  { sleep $wait; "$cli" os kernel memory 2>"$rc_file.err"; echo $? >"$rc_file"; } | head -c0
  [ "$(cat "$rc_file")" = 141 ] || fail "a closed pipe must end as SIGPIPE does (141), got $(cat "$rc_file")"
  [ ! -s "$rc_file.err" ] || fail "a closed pipe printed: $(cat "$rc_file.err")"
done
# "--" ends the options, an option's value may follow "=", and TERM=dumb
# means no colour (script gives the program a terminal).
[ "$("$cli" --object --wrap=w -- memory | keys)" = w ] || fail "--wrap=KEY and --"
[ "$("$cli" --object --wrap w memory | keys)" = w ] || fail "--wrap KEY"
"$cli" --pretty=1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "--pretty=1 must be a usage error"
if command -v script >/dev/null; then
  TERM=xterm script -qec "$cli --summary" /dev/null | grep -q "$(printf '\033')" || fail "--summary on a terminal has no colour"
  TERM=dumb script -qec "$cli --summary" /dev/null | grep -q "$(printf '\033')" && fail "--summary colours TERM=dumb"
fi
# The other views, and one-line usage errors with status 2.
[ "$("$cli" --object memory kernel | keys)" = "memory kernel" ] || fail "--object memory kernel"
[ "$("$cli" --object --wrap 'a"b' memory | keys)" = 'a"b' ] || fail "--object --wrap"
instant=$(awk '$3 == "INSTANT" && $4 == "MACHINE" {print $1}' "$modules" | tr '\n' ' ' | sed 's/ $//')
[ "$("$cli" --object | keys)" = "$instant" ] || fail "--object without names is not every instant module of the machine"
with_session=$(awk '$3 == "INSTANT" {print $1}' "$modules" | tr '\n' ' ' | sed 's/ $//')
[ "$("$cli" --object --session | keys)" = "$with_session" ] || fail "--object --session is not every instant module"
[ "$("$cli" --object memory kernel memory | keys)" = "memory kernel" ] || fail "--object names a module twice"
"$cli" --object --typed network cpu_temp | /usr/bin/python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["cpu_temp"]["celsius"] is None or d["cpu_temp"]["celsius"] >= 0, d["cpu_temp"]
for i in d["network"]["interfaces"]:
    assert type(i["is_up"]) is bool and type(i["is_loopback"]) is bool, i
    assert "unknown" not in i.values(), i
' || fail "--object --typed"
"$cli" --prometheus | grep -q '^teralune_info{' || fail "--prometheus"
"$cli" --summary | grep -q 'OS: ' || fail "--summary"
"$cli" --summary | grep -q "$(printf '\033')" && fail "--summary colours a pipe"
for bad in "--bogus" "--wrap" "--object all" "--object --prometheus" "--output f" "--summary memory" \
           "--public-ip" "--pretty --summary" "--typed memory" "--session" "--object --session memory"; do
  "$cli" $bad >/dev/null 2>"$rc_file.err"; status=$?
  [ $status -eq 2 ] && [ "$(wc -l <"$rc_file.err")" -eq 1 ] || fail "'teralune $bad' exits $status"
done
rm -f "$rc_file.err"
rm -f "$rc_file"
echo "shipped library ok"
