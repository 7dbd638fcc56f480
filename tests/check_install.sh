#!/bin/sh
# Installs the build into a temporary prefix and builds two consumers of the
# installed files: a C program through pkg-config and a C++ program through
# find_package. Both must print a JSON document.
set -eu
build=$1 source=$2
prefix=$(mktemp -d /tmp/teralune-prefix-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/teralune.h bin/teralune share/teralune/teralune.schema.json share/man/man1/teralune.1; do
  [ -e "$prefix/$f" ] || { echo "FAIL: $f is not installed"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name libteralune.so.1.0.0 | head -1)")
[ -L "$libdir/libteralune.so.1" ] && [ -L "$libdir/libteralune.so" ] || { echo "FAIL: SONAME links"; exit 1; }

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -o "$prefix/c_consumer" "$source/tests/consumers/c/main.c" $(pkg-config --cflags --libs teralune)
LD_LIBRARY_PATH="$libdir" "$prefix/c_consumer" | /usr/bin/python3 -m json.tool >/dev/null

cmake -S "$source/tests/consumers/cxx" -B "$prefix/cxx-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/cxx-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$prefix/cxx-build/consumer" | /usr/bin/python3 -m json.tool >/dev/null
echo "installed package ok"
