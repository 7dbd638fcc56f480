#!/bin/sh
# The build enforces the layers: a probe cannot include the JSON builder, an
# export cannot include the readers (so it cannot read a source itself), a
# format's decoder sees the frame alone (no reader, record or builder), and
# no source reaches another layer's header by a relative path.
# usage: check_layers.sh SOURCE_DIR CXX LINUX_INCLUDES MAIN_INCLUDES FORMATS_INCLUDES (colon-separated)
set -eu
source=$1 cxx=$2 linux_dirs=$3 main_dirs=$4 formats_dirs=$5
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d /tmp/teralune-layers-XXXXXX)
trap 'rm -rf "$work"' EXIT

relative=$(grep -rn '#include "\.\./' "$source/src" "$source/cli" || true)
[ -z "$relative" ] || fail "includes by relative path: $relative"

flags() { echo "$1" | tr ':' '\n' | sed 's/^/-I/' | tr '\n' ' '; }
# compiles LAYER_DIRS HEADER: whether a file that includes HEADER compiles in the layer.
compiles() {
  printf '#include "%s"\nint main() { return 0; }\n' "$2" >"$work/probe.cpp"
  $cxx -std=c++20 -fsyntax-only $(flags "$1") "$work/probe.cpp" 2>/dev/null
}
compiles "$linux_dirs" readers.h || fail "a probe cannot include the readers"
compiles "$linux_dirs" records.h || fail "a probe cannot include the records"
compiles "$main_dirs" records.h || fail "an export cannot include the records"
compiles "$main_dirs" json.h || fail "an export cannot include the builder"
if compiles "$linux_dirs" json.h; then fail "a probe can include the builder"; fi
if compiles "$linux_dirs" document.h; then fail "a probe can include the exports' header"; fi
if compiles "$main_dirs" readers.h; then fail "an export can include the readers"; fi
if compiles "$main_dirs" sources.h; then fail "an export can include the Linux readers"; fi
compiles "$linux_dirs" pci_ids.h || fail "a probe cannot include the formats"
compiles "$formats_dirs" frame.h || fail "a format cannot include the frame"
compiles "$formats_dirs" lines.h || fail "a format cannot include the line walk"
for header in readers.h records.h json.h document.h sources.h; do
  if compiles "$formats_dirs" $header; then fail "a format can include $header"; fi
done
if compiles "$main_dirs" pci_ids.h; then fail "an export can include the formats"; fi
echo "layers ok"
