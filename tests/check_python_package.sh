#!/bin/sh
# The Python package installs offline into a fresh virtual environment and
# works there against the built library.
# usage: check_python_package.sh SOURCE_DIR LIBRARY CLI
set -eu
source=$1 library=$2 cli=$3
fail() { echo "FAIL: $*"; exit 1; }
/usr/bin/python3 -c "import venv, ensurepip" 2>/dev/null || { echo "SKIP: python3-venv is not installed"; exit 77; }
work=$(mktemp -d /tmp/teralune-python-XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
cp -r "$source/python" "$work/python"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/python" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; fail "pip install"; }
cd "$work"
TERALUNE_LIBRARY=$library "$work/venv/bin/python" - "$cli" <<'PY' || fail "the installed package"
import json, subprocess, sys, threading
import teralune
assert teralune.__file__.startswith(sys.prefix), teralune.__file__
expected = json.loads(subprocess.run([sys.argv[1], "memory"], capture_output=True, text=True, check=True).stdout)
assert teralune.memory()["total_mb"] == expected["memory"]["total_mb"]
assert teralune.resolution()["width"] is None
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

# cmake --install installs the package too when asked.
cmake -S "$source" -B "$work/build" -DTERALUNE_INSTALL_PYTHON=ON -DTERALUNE_BUILD_TESTS=OFF \
  -DTERALUNE_BUILD_BENCHMARKS=OFF >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/build" -j 2 >>"$work/cmake.log" 2>&1 &&
  cmake --install "$work/build" --prefix "$work/prefix" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "cmake --install"; }
site=$(find "$work/prefix" -name __init__.py -path '*/teralune/*' | head -1)
[ -n "$site" ] || fail "cmake --install did not install the package"
lib=$(find "$work/prefix" -name libteralune.so.1 | head -1)
PYTHONPATH=$(dirname "$(dirname "$site")") TERALUNE_LIBRARY=$lib /usr/bin/python3 -c \
  'import teralune; assert teralune.kernel()["name"] == "Linux"' || fail "the package installed by cmake"
echo "python package ok"
