#!/bin/sh
# The Debian packages: `dpkg-buildpackage -us -uc -b` in a copy of the source
# tree builds libteralune1, libteralune-dev, teralune and python3-teralune
# (and the two debug-symbol packages);
# lintian finds nothing in them; their control data carry the symbols file,
# the shared-library dependency and the copyright. With
# TERALUNE_TEST_SYSTEM_PACKAGE=1 (CI, as root) they are installed with dpkg,
# used (the program, a C and a CMake consumer of the -dev package, the
# Python package with Debian's Python), removed, and nothing of them is left.
# usage: check_package.sh SOURCE_DIR VERSION
set -eu
source=$1 version=$2
fail() { echo "FAIL: $*"; exit 1; }
for tool in dpkg-buildpackage dh lintian; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (dpkg-dev, debhelper, lintian)"; exit 77; }
done
[ -f /usr/share/perl5/Debian/Debhelper/Sequence/python3.pm ] || { echo "SKIP: dh-python is not installed"; exit 77; }
work=$(mktemp -d /tmp/teralune-deb-XXXXXX)
packages="libteralune1 libteralune-dev teralune python3-teralune"
installed=
cleanup() {
  [ -z "$installed" ] || dpkg --purge $packages >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/teralune"
tar -C "$source" --exclude='./build*' --exclude='./obj-*' --exclude=./.git --exclude='__pycache__' --exclude=node_modules --exclude=./bindings/node/build -cf - . |
  tar -C "$work/teralune" -xf -
(cd "$work/teralune" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; fail "dpkg-buildpackage"; }

arch=$(dpkg --print-architecture)
# The six package files the README counts: the four and two of debug symbols.
for p in $packages libteralune1-dbgsym teralune-dbgsym; do echo "$p"; done | sort >"$work/expected-debs"
(cd "$work" && ls *.deb | sed 's/_.*//' | sort) | diff "$work/expected-debs" - >/dev/null ||
  fail "dpkg-buildpackage wrote other package files: $(cd "$work" && ls *.deb | tr '\n' ' ')"
debs=""
for p in $packages; do
  a=$arch; [ $p = python3-teralune ] && a=all
  deb=$work/${p}_${version}_$a.deb
  [ -f "$deb" ] || fail "no $(basename "$deb")"
  debs="$debs $deb"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$p has version $(dpkg-deb -f "$deb" Version)"
  dpkg-deb -c "$deb" >"$work/contents"
  grep -q "\./usr/share/doc/$p/copyright$" "$work/contents" || fail "$p has no copyright file"
done
lintian --fail-on error,warning $debs "$work/teralune_${version}_$arch.changes" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian"; }
! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
head -1 "$work/teralune/debian/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"

deb() { echo "$work/${1}_${version}_${2:-$arch}.deb"; }
files() { dpkg-deb -c "$(deb "$@")" >"$work/contents" && awk '{print $NF}' "$work/contents" | sed 's|^\./|/|'; }
# The library: its symbols file lists every export, and a package built
# against it depends on it (the program does, through dpkg-shlibdeps).
dpkg-deb --ctrl-tarfile "$(deb libteralune1)" | tar -xO ./symbols >"$work/symbols"
nm -D --defined-only "$work/teralune/debian/libteralune1/usr/lib/"*/libteralune.so.1.* | awk '{print $NF}' | sort >"$work/exports"
sed -n 's/^ \(teralune_[a-z_]*\)@Base .*/\1/p' "$work/symbols" | sort | diff - "$work/exports" >/dev/null ||
  fail "the symbols file does not list exactly the exports"
grep -q '^ teralune_metrics@Base 1\.1\.0$' "$work/symbols" || fail "teralune_metrics is not listed as new in 1.1.0"
grep -q '^ teralune_get@Base 1\.2\.0$' "$work/symbols" && grep -q '^ teralune_modules@Base 1\.2\.0$' "$work/symbols" ||
  fail "teralune_get and teralune_modules are not listed as new in 1.2.0"
dpkg-deb -f "$(deb teralune)" Depends | grep -q 'libteralune1 (>= ' || fail "the program does not depend on libteralune1"
dpkg-deb -f "$(deb python3-teralune all)" Depends | grep -q 'libteralune1' || fail "python3-teralune does not depend on libteralune1"
files libteralune1 | grep -q '/libteralune\.so\.1\.' || fail "libteralune1 has no library"
files libteralune1 | grep -Eq '/include/|\.so$|/bin/' && fail "libteralune1 holds more than the library"
for f in /usr/include/teralune.h pkgconfig/teralune.pc cmake/teralune/teralune-config.cmake; do
  files libteralune-dev | grep -q "$f$" || fail "libteralune-dev lacks $f"
done
for f in /usr/bin/teralune /usr/share/man/man1/teralune.1.gz /usr/share/teralune/systemd/teralune-textfile.service \
         /usr/share/teralune/ansible/teralune.fact /usr/share/teralune/facter/teralune /usr/share/doc/teralune/fields.md \
         /usr/share/teralune/catalogue.json; do
  files teralune | grep -qx "$f" || fail "teralune lacks $f"
done
# Every file the manual page names is in the packages under that name (the
# guides are not compressed).
dpkg-deb --fsys-tarfile "$(deb teralune)" | tar -xO ./usr/share/man/man1/teralune.1.gz | gzip -dc >"$work/teralune.1"
sed 's/\\-/-/g' "$work/teralune.1" | grep -Eo '/usr/share/(doc/)?teralune[A-Za-z0-9_./-]*[A-Za-z0-9_]' | sort -u >"$work/named"
grep -q '^/usr/share/doc/teralune/fleet\.md$' "$work/named" || fail "the manual page no longer names fleet.md"
for p in $packages; do a=$arch; [ $p = python3-teralune ] && a=all; files $p $a; done >"$work/all-files"
while read -r f; do
  grep -qx "$f" "$work/all-files" || grep -q "^$f/" "$work/all-files" || fail "the manual page names $f, which no package holds"
done <"$work/named"
files python3-teralune all | grep -qx /usr/lib/python3/dist-packages/teralune/__init__.py || fail "python3-teralune lacks the package"
for p in $packages; do
  a=$arch; [ $p = python3-teralune ] && a=all
  files $p $a | grep -q '^/etc' && fail "$p places files in /etc"
done

if [ "${TERALUNE_TEST_SYSTEM_PACKAGE:-0}" != 1 ] || [ "$(id -u)" != 0 ]; then
  echo "SKIP: the packages were built and checked; installing them into /usr needs root and TERALUNE_TEST_SYSTEM_PACKAGE=1"
  exit 77
fi
for p in $packages; do
  ! dpkg-query -W -f='${Status}' $p 2>/dev/null | grep -q "ok installed" || fail "$p is installed already; remove it first"
done
installed=1
dpkg -i $debs >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
for p in $packages; do dpkg -L $p; done | sort -u >"$work/installed-files"
status=0
(
  set -e
  cd "$work"
  env -i PATH=/usr/bin:/bin teralune kernel | /usr/bin/python3 -m json.tool >/dev/null
  grep -q '^ExecStart=/usr/bin/teralune ' /usr/share/teralune/systemd/teralune-textfile.service
  man -w teralune >/dev/null
  cc -std=c11 -Wall -Werror -o threads /usr/share/doc/libteralune-dev/examples/threads.c \
    $(pkg-config --cflags --libs teralune) -pthread
  env -i ./threads | head -1 | /usr/bin/python3 -m json.tool >/dev/null
  cmake -S "$source/tests/consumers/cxx" -B cxx >/dev/null && cmake --build cxx >/dev/null
  env -i ./cxx/consumer | /usr/bin/python3 -m json.tool >/dev/null
  env -i /usr/bin/python3 -c 'import teralune; assert teralune.kernel()["name"] == "Linux"'
) || status=$?
dpkg --purge $packages >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
installed=
[ $status -eq 0 ] || fail "the installed packages do not work"
for p in $packages; do
  ! dpkg-query -W -f='${Status}' $p 2>/dev/null | grep -q "installed" || fail "$p is still known to dpkg"
done
left=$(while read -r f; do if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <"$work/installed-files")
[ -z "$left" ] || fail "removing the packages left: $left"
[ ! -e /usr/lib/python3/dist-packages/teralune ] || fail "the Python package's directory is left"
echo "Debian packages ok: $packages $version"
