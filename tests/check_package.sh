#!/bin/sh
# The Debian package: cpack makes it; its fields and files are checked; with
# TERALUNE_TEST_SYSTEM_PACKAGE=1 (CI, as root) it is installed with dpkg, its
# program run, a consumer built against it through pkg-config, and removed.
set -eu
build=$1 source=$2
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is not installed"; exit 77; }
work=$(mktemp -d /tmp/teralune-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/teralune_*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = teralune ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$("$build/teralune" version)" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "Maintainer or Description missing"
depends=$(field Depends)
case "$depends" in "libc6 (>= "*")") ;; *) fail "Depends is '$depends', expected libc6 alone" ;; esac
# The declared C library is new enough for every symbol version the library uses.
declared=$(echo "$depends" | sed 's/.*>= \([0-9.]*\)).*/\1/')
needed=$(objdump -T "$build"/libteralune.so.1.*.* | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -Vu | tail -1)
[ "$(printf '%s\n%s\n' "$needed" "$declared" | sort -V | tail -1)" = "$declared" ] ||
  fail "the library needs GLIBC_$needed, the package declares libc6 >= $declared"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/include/teralune.h /usr/bin/teralune /usr/share/man/man1/teralune.1 \
         /usr/share/teralune/teralune.schema.json /usr/share/doc/teralune/fields.md \
         /usr/share/doc/teralune/fleet.md /usr/share/doc/teralune/metrics.md /usr/share/teralune/ansible/teralune.fact \
         /usr/share/teralune/facter/teralune /usr/share/teralune/systemd/teralune-textfile.service \
         /usr/share/teralune/systemd/teralune-textfile.timer; do
  grep -qx "$f" "$work/files" || fail "$f is not in the package"
done
grep -q '^/etc' "$work/files" && fail "the package places files in /etc"
grep -q '/libteralune\.so\.1\.0\.0$' "$work/files" && grep -q '/pkgconfig/teralune\.pc$' "$work/files" &&
  grep -q '/cmake/teralune/teralune-config\.cmake$' "$work/files" || fail "library, pkg-config or CMake files missing"

if [ "${TERALUNE_TEST_SYSTEM_PACKAGE:-0}" != 1 ] || [ "$(id -u)" != 0 ]; then
  echo "SKIP: the package was built and checked; installing it into /usr needs root and TERALUNE_TEST_SYSTEM_PACKAGE=1"
  exit 77
fi
if dpkg-query -W -f='${Status}' teralune 2>/dev/null | grep -q "ok installed"; then
  fail "a teralune package is installed already; remove it first"
fi
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
status=0
(
  set -e
  /usr/bin/teralune kernel | /usr/bin/python3 -m json.tool >/dev/null
  man -w teralune >/dev/null
  cc -std=c11 -Wall -Werror -o "$work/threads" "$source/examples/threads.c" $(pkg-config --cflags --libs teralune) -pthread
  "$work/threads" | head -1 | /usr/bin/python3 -m json.tool >/dev/null
) || status=$?
dpkg -r teralune >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
[ $status -eq 0 ] || fail "the installed package does not work"
[ ! -e /usr/bin/teralune ] && [ ! -e /usr/include/teralune.h ] || fail "dpkg -r left files behind"
echo "Debian package ok: $(basename "$deb")"
