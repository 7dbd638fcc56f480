#!/bin/sh
# The Python package installs as the README says, with Debian's Python:
# - the README's commands, run as written, build a wheel and install it into
#   a fresh virtual environment without system packages, where it works;
# - cmake --install puts the package where the interpreter looks under the
#   prefix, and the package loads the library installed with it;
# - as root with TERALUNE_TEST_SYSTEM_PACKAGE=1 (CI), an install into
#   /usr/local followed by ldconfig works without any variable, and is
#   removed again.
# usage: check_python_package.sh SOURCE_DIR BUILD_DIR LIBRARY
set -eu
source=$1 build=$2 library=$3
fail() { echo "FAIL: $*"; exit 1; }
python=/usr/bin/python3
$python -c "import venv, ensurepip" 2>/dev/null || { echo "SKIP: python3-venv is not installed"; exit 77; }
$python -c "import build, wheel, setuptools" 2>/dev/null ||
  { echo "SKIP: python3-build, python3-wheel or python3-setuptools is not installed"; exit 77; }
work=$(mktemp -d /tmp/teralune-python-XXXXXX)
manifest=
cleanup() {
  if [ -n "$manifest" ]; then
    xargs -d '\n' rm -f <"$manifest"
    rm -rf /usr/local/lib/python3*/dist-packages/teralune
    # The directories the install made, deepest first.
    find /usr/local -depth -type d | grep -vxF -f "$work/dirs-before" | xargs -r -d '\n' rmdir
    ldconfig
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The README's commands in a copy of the source tree, for a user whose home
# is new; the first line (apt-get) is what this test requires above.
mkdir -p "$work/tree" "$work/home"
cp -r "$source/python" "$work/tree/python"
rm -rf "$work/tree/python/dist" "$work/tree/python/build"
sed -n '/^<!-- python-install -->$/,/^<!-- end -->$/p' "$source/README.md" | sed -n 's/^    //p' >"$work/commands"
[ "$(head -1 "$work/commands" | cut -d' ' -f1-2)" = "apt-get install" ] || fail "the README's Python install block moved"
[ "$(wc -l <"$work/commands")" -ge 3 ] || fail "the README's Python install block is not found"
tail -n +2 "$work/commands" | while read -r command; do
  (cd "$work/tree" && env -i HOME="$work/home" PATH=/usr/bin:/bin sh -ec "$command") >>"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "README command: $command"; }
done
venv=$work/home/.venvs/teralune
cmp -s "$source/python/teralune/__init__.py" "$(find "$venv" -path '*/site-packages/teralune/__init__.py')" ||
  fail "the virtual environment holds no copy of the package"
grep -qx 'include-system-site-packages = false' "$venv/pyvenv.cfg" || fail "the environment sees system packages"
(cd "$work" && env -i HOME="$work/home" TERALUNE_LIBRARY="$library" "$venv/bin/python" - "$build/teralune") <<'PY' ||
import json, subprocess, sys, threading
import teralune
assert teralune.__file__.startswith(sys.prefix), teralune.__file__
expected = json.loads(subprocess.run([sys.argv[1], "memory"], capture_output=True, text=True, check=True).stdout)
assert teralune.memory()["total_mb"] == expected["memory"]["total_mb"]
expected = json.loads(subprocess.run([sys.argv[1], "resolution"], capture_output=True, text=True, check=True).stdout)
width = expected["resolution"]["width"]
assert teralune.resolution()["width"] == (None if width == "unknown" else width)
assert all(type(i["is_up"]) is bool for i in teralune.network()["interfaces"])
failures = []
def work():
    for _ in range(400):
        if teralune.memory()["total_mb"] != expected["memory"]["total_mb"]:
            failures.append(1)
threads = [threading.Thread(target=work) for _ in range(16)]
[t.start() for t in threads]
[t.join() for t in threads]
assert not failures
PY
  fail "the package installed from the wheel"

# cmake --install, into a prefix of its own: the package lies where the
# interpreter looks under that prefix and loads the library beside it.
cmake -S "$source" -B "$work/build" -DTERALUNE_INSTALL_PYTHON=ON -DPython3_EXECUTABLE=$python \
  -DTERALUNE_BUILD_TESTS=OFF -DTERALUNE_BUILD_BENCHMARKS=OFF >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/build" -j 2 >>"$work/cmake.log" 2>&1 &&
  cmake --install "$work/build" --prefix "$work/prefix" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "cmake --install"; }
site=$($python "$source/cmake/python-site-dir.py" "$work/prefix")
[ -f "$site/teralune/__init__.py" ] || fail "cmake --install did not install the package into $site"
(cd "$work" && env -i PYTHONPATH="$site" $python -c \
  'import teralune, teralune._library as l; assert teralune.kernel()["name"] == "Linux"; print(l.library()._name)') \
  >"$work/loaded" || fail "the package installed by cmake"
[ "$(cat "$work/loaded")" = "$work/prefix/lib/libteralune.so.1" ] || fail "the package loaded $(cat "$work/loaded")"

# With the default prefix, the package goes where Debian's Python looks.
DESTDIR="$work/stage" cmake --install "$work/build" --prefix /usr/local >/dev/null
staged=$(cd "$work/stage" && find . -path '*/teralune/__init__.py' | sed 's|^\.||; s|/teralune/__init__.py$||')
$python -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$staged" ||
  fail "under /usr/local the package goes to $staged, which $python does not search"

if [ "${TERALUNE_TEST_SYSTEM_PACKAGE:-0}" != 1 ] || [ "$(id -u)" != 0 ]; then
  echo "SKIP: the wheel and prefix installs work; the install into /usr/local needs root and TERALUNE_TEST_SYSTEM_PACKAGE=1"
  exit 77
fi
[ ! -e /usr/local/lib/libteralune.so.1 ] || fail "a teralune library is in /usr/local/lib already"
find /usr/local -type d >"$work/dirs-before"
manifest=$work/build/install_manifest.txt
cmake --install "$work/build" >/dev/null && ldconfig
(cd / && env -i PATH=/usr/bin:/bin $python -c \
  'import teralune, teralune._library as l, teralune._location as where; assert teralune.kernel()["name"] == "Linux"; where.LIBRARY = "/nonexistent"; l._library = None; assert teralune.kernel()["name"] == "Linux"') ||
  fail "after cmake --install into /usr/local and ldconfig, the package does not work"
echo "python package ok"
