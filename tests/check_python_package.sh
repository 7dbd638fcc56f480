#!/bin/sh
# The Python package installs as the README says, with Debian's Python:
# - the README's recipe, run as written on this machine made to look like a
#   clean Debian machine after the recipe's apt-get line, builds a wheel,
#   installs it into a fresh virtual environment without system packages
#   and imports it with the library the recipe names; the package works
#   there;
# - cmake --install puts the package where the interpreter looks under the
#   prefix, and the package loads the library installed with it; configure
#   warns when the interpreter does not search the package's directory;
# - as root with TERALUNE_TEST_SYSTEM_PACKAGE=1 (CI), an install into
#   /usr/local followed by ldconfig works without any variable, and is
#   removed again.
# usage: check_python_package.sh SOURCE_DIR BUILD_DIR LIBRARY
set -eu
source=$1 build=$2 library=$3
fail() { echo "FAIL: $*"; exit 1; }
python=/usr/bin/python3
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

# The README's recipe, in a copy of the source tree that holds CMake's
# build/ directory with the library, for a user whose home is new and whose
# PATH finds first a python3 that is not Debian's. It runs in a mount
# namespace where each directory that Debian's Python takes modules or
# wheels from holds only what a clean Debian machine has there after the
# recipe's apt-get line: the files of the packages it names, of what they
# depend on (Recommends left out) and of the base system, as
# tests/package_files.py lists them. A package that the recipe needs but
# does not name fails it.
mkdir -p "$work/tree/build" "$work/home" "$work/foreign" "$work/view"
cp -r "$source/python" "$work/tree/python"
rm -rf "$work/tree/python/dist" "$work/tree/python/build"
cp -L "$library" "$work/tree/build/libteralune.so.1"
printf '#!/bin/sh\necho "python3: not the interpreter of Debian" >&2\nexit 1\n' >"$work/foreign/python3"
chmod +x "$work/foreign/python3"
sed -n '/^<!-- python-install -->$/,/^<!-- end -->$/p' "$source/README.md" | sed -n 's/^    //p' >"$work/commands"
[ "$(head -1 "$work/commands" | cut -d' ' -f1-2)" = "apt-get install" ] || fail "the README's Python install block moved"
[ "$(wc -l <"$work/commands")" -ge 3 ] || fail "the README's Python install block is not found"
tail -n +2 "$work/commands" >"$work/recipe"
minor=$($python -c 'import sys; print("%d.%d" % sys.version_info[:2])')
hidden=
for dir in /usr/lib/python3 "/usr/lib/python$minor" "/usr/local/lib/python$minor" /usr/share/python-wheels; do
  [ ! -d "$dir" ] || hidden="$hidden${hidden:+:}$dir"
done
command -v dpkg-query >/dev/null || { echo "SKIP: the recipe is for Debian: no dpkg-query here"; exit 77; }
status=0
"$source/tests/package_files.py" "$hidden" $(head -1 "$work/commands" | cut -d' ' -f3-) >"$work/files" || status=$?
[ $status != 2 ] || { echo "SKIP: the recipe's packages are not installed: $(cat "$work/files")"; exit 77; }
[ $status = 0 ] || fail "tests/package_files.py"
sed 's|^/||' "$work/files" | tar -C / -c --no-recursion -T - | tar -C "$work/view" -x
if [ "$(id -u)" = 0 ]; then private="unshare -m"; else private="unshare -rm"; fi
$private true 2>/dev/null ||
  { echo "SKIP: the recipe runs in a mount namespace of its own: root or user namespaces are needed"; exit 77; }
# A module this machine has that the recipe does not install: the view must
# hide it.
hides=$($python -c 'import pytest' 2>/dev/null && echo pytest || true)
$private sh -ec '
  work=$1 hidden=$2 hides=$3
  for dir in $(echo "$hidden" | tr : " "); do
    mkdir -p "$work/view$dir"
    mount --bind "$work/view$dir" "$dir"
  done
  if [ -n "$hides" ] && /usr/bin/python3 -c "import $hides" 2>/dev/null; then
    echo "the clean machine shows $hides"
    exit 1
  fi
  cd "$work/tree"
  exec env -i HOME="$work/home" PATH="$work/foreign:/usr/bin:/bin" sh -ex "$work/recipe"
' clean-machine "$work" "$hidden" "$hides" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the README's Python recipe on a clean machine"; }
venv=$work/home/.venvs/teralune
cmp -s "$source/python/teralune/__init__.py" "$(find "$venv" -path '*/site-packages/teralune/__init__.py')" ||
  fail "the virtual environment holds no copy of the package"
grep -qx 'include-system-site-packages = false' "$venv/pyvenv.cfg" || fail "the environment sees system packages"
(cd "$work" && env -i HOME="$work/home" TERALUNE_LIBRARY="$library" "$venv/bin/python" - "$build/teralune") <<'PY' ||
import json, subprocess, sys, threading
import teralune
assert teralune.__file__.startswith(sys.prefix), teralune.__file__
total = json.loads(subprocess.run([sys.argv[1], "memory"], capture_output=True, text=True, check=True).stdout)["memory"]["total_mb"]
assert teralune.memory()["total_mb"] == total
expected = json.loads(subprocess.run([sys.argv[1], "resolution"], capture_output=True, text=True, check=True).stdout)
width = expected["resolution"]["width"]
assert teralune.resolution()["width"] == (None if width == "unknown" else width)
assert all(type(i["is_up"]) is bool for i in teralune.network()["interfaces"])
calls = []
def work():
    for _ in range(400):
        calls.append(teralune.memory()["total_mb"])
threads = [threading.Thread(target=work) for _ in range(16)]
[t.start() for t in threads]
[t.join() for t in threads]
assert calls == [total] * 16 * 400, set(calls)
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

# Configure warns when the interpreter does not search that directory: not
# for Debian's (above), but for one that does not look there, as the
# virtual environment's, which sees no system packages.
warning="the Python package will be installed into $staged, which"
! tr -s ' \n' '  ' <"$work/cmake.log" | grep -qF "$warning" || fail "configure with $python warns"
cmake -S "$source" -B "$work/other-build" -DTERALUNE_INSTALL_PYTHON=ON -DPython3_EXECUTABLE="$venv/bin/python" \
  -DCMAKE_INSTALL_PREFIX=/usr/local -DTERALUNE_BUILD_TESTS=OFF -DTERALUNE_BUILD_BENCHMARKS=OFF >"$work/other.log" 2>&1 ||
  { cat "$work/other.log"; fail "configure with $venv/bin/python"; }
tr -s ' \n' '  ' <"$work/other.log" | grep -qF "$warning $venv/bin/python does not search" ||
  { cat "$work/other.log"; fail "configure with $venv/bin/python does not warn that it does not search $staged"; }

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
