#!/bin/sh
# Installs the build into a temporary prefix, runs the installed program
# without the loader's path, and builds consumers of the installed files: the
# examples and a C program through pkg-config, a C++ program through
# find_package.
set -eu
build=$1 source=$2
prefix=$(mktemp -d /tmp/teralune-prefix-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/teralune.h bin/teralune share/teralune/teralune.schema.json share/teralune/catalogue.json \
         share/man/man1/teralune.1 \
         share/doc/teralune/fields.md share/doc/teralune/LICENSE; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
libdir=$(dirname "$(find "$prefix" -name "libteralune.so.1.*.*" | head -1)")
[ -L "$libdir/libteralune.so.1" ] && [ -L "$libdir/libteralune.so" ] || fail "SONAME links"

# The program finds its library from the prefix, wherever that is.
env -u LD_LIBRARY_PATH "$prefix/bin/teralune" kernel | /usr/bin/python3 -m json.tool >/dev/null ||
  fail "the installed program does not run from its prefix"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs teralune)
for example in "$source"/examples/*.c; do
  name=$(basename "$example" .c)
  cc -std=c11 -Wall -Werror -o "$prefix/$name" "$example" $flags -pthread || fail "example $name does not build"
  LD_LIBRARY_PATH="$libdir" "$prefix/$name" >"$prefix/$name.out" || fail "example $name fails"
  head -1 "$prefix/$name.out" | /usr/bin/python3 -m json.tool >/dev/null || fail "example $name prints no document"
done
cc -o "$prefix/c_consumer" "$source/tests/consumers/c/main.c" $flags
LD_LIBRARY_PATH="$libdir" "$prefix/c_consumer" | /usr/bin/python3 -m json.tool >/dev/null

cmake -S "$source/tests/consumers/cxx" -B "$prefix/cxx-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/cxx-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$prefix/cxx-build/consumer" | /usr/bin/python3 -m json.tool >/dev/null
# The files that name installed paths name the prefix they were installed
# under, whether configure or --prefix chose it (staged with DESTDIR).
for p in /usr/local /opt/teralune; do
  stage=$prefix/stage$p
  DESTDIR=$prefix/stage cmake --install "$build" --prefix "$p" >/dev/null
  grep -q "^ExecStart=$p/bin/teralune " "$stage/share/teralune/systemd/teralune-textfile.service" ||
    fail "the unit installed under $p does not run $p/bin/teralune"
  grep -q "^exec $p/bin/teralune " "$stage/share/teralune/ansible/teralune.fact" ||
    fail "the Ansible fact installed under $p does not run $p/bin/teralune"
  grep -q "^exec $p/bin/teralune " "$stage/share/teralune/facter/teralune" ||
    fail "the Facter fact installed under $p does not run $p/bin/teralune"
  grep -qx "\.I $p/share/teralune/teralune.schema.json" "$stage/share/man/man1/teralune.1" ||
    fail "the manual page installed under $p names other FILES"
  ! grep -rq '@TERALUNE_' "$stage" || fail "a placeholder is left in the files installed under $p"
done
echo "installed package ok"
