#!/bin/sh
# The Node.js package in bindings/node, in four steps that ctest runs as
# tests of their own:
#   build  installs its development dependencies from package-lock.json
#          (npm ci, from npm's cache where it can) and builds the addon
#          against this Node's headers, with typed.json and index.d.ts made
#          from the program's catalogue;
#   test   runs its tests with Node's own runner against this build;
#   types  checks a typed example with tsc --noEmit --strict;
#   pack   packs teralune-VERSION.tgz, installs it into a fresh directory
#          with npm and uses it there.
# usage: check_node_package.sh STEP SOURCE_DIR LIBRARY PROGRAM MODULES_LIST VERSION
set -eu
step=$1 source=$2 library=$3 program=$4 modules=$5 version=$6
fail() { echo "FAIL: $*"; exit 1; }
for tool in node npm; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (Debian: nodejs npm)"; exit 77; }
done
package=$source/bindings/node
cd "$package"
export TERALUNE_LIBRARY="$library" TERALUNE_CLI="$program" TERALUNE_MODULES_LIST="$modules" TERALUNE_GEOIP_HOST=
npm_quiet="--no-audit --no-fund --loglevel=error"
case $step in
  build)
    # shellcheck disable=SC2086
    npm ci --prefer-offline $npm_quiet || fail "npm ci"
    node scripts/build.js >build.log 2>&1 || { cat build.log; fail "the addon does not build"; }
    rm -f build.log
    ;;
  test)
    out=$(mktemp /tmp/teralune-node-test-XXXXXX)
    trap 'rm -f "$out"' EXIT
    node --test --test-reporter=tap test/*.test.js >"$out" 2>&1 || { cat "$out"; fail "node --test"; }
    cat "$out"
    # A test that skipped itself is a skip of this step, not a pass.
    if grep -q '^# skipped [1-9]' "$out"; then
      echo "SKIP: $(grep -o '# SKIP.*' "$out" | sed 's/^# SKIP *//' | sort -u | paste -sd ';' -)"
      exit 77
    fi
    ;;
  types)
    node_modules/.bin/tsc --noEmit --strict --module commonjs --target es2020 example/typed.ts || fail "tsc"
    ;;
  pack)
    work=$(mktemp -d /tmp/teralune-npm-XXXXXX)
    trap 'rm -rf "$work"' EXIT
    # The build step built what is packed.
    # shellcheck disable=SC2086
    npm pack --ignore-scripts --pack-destination "$work" $npm_quiet >/dev/null || fail "npm pack"
    tarball=$work/teralune-$version.tgz
    [ -f "$tarball" ] || fail "npm pack made $(ls "$work")"
    tar -tzf "$tarball" | sort >"$work/files"
    printf '%s\n' package/README.md package/build/Release/teralune.node package/index.d.ts package/index.js \
      package/package.json package/typed.json | diff - "$work/files" || fail "the tarball holds other files"
    mkdir "$work/app"
    cd "$work/app"
    echo '{"name": "app", "version": "1.0.0", "private": true}' >package.json
    # shellcheck disable=SC2086
    npm install --offline $npm_quiet "$tarball" >/dev/null || fail "npm install $tarball"
    [ ! -e node_modules/teralune/node_modules ] || fail "the package installed dependencies"
    expected=$("$program" --object --typed kernel)
    got=$(node -e 'const t = require("teralune"); t.kernel().then((k) => console.log(JSON.stringify({kernel: k})))') ||
      fail "the installed package does not run"
    [ "$got" = "$expected" ] || fail "the installed package gives $got, the program $expected"
    ;;
  *) fail "no step $step" ;;
esac
echo "node package $step ok"
