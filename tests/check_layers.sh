#!/bin/sh
# The build enforces the layers: a probe cannot include the JSON builder, an
# export cannot include the readers (so it cannot read a source itself), a
# format's decoder sees the frame alone (no reader, record or builder), the
# frame sees nothing else, the readers and the builder see the frame but not
# each other, and no source reaches another layer's header by a relative
# path.
# usage: check_layers.sh SOURCE_DIR CXX LINUX_INCLUDES MAIN_INCLUDES FORMATS_INCLUDES
#        FRAME_INCLUDES READERS_INCLUDES BUILDER_INCLUDES (colon-separated)
set -eu
source=$1 cxx=$2 linux_dirs=$3 main_dirs=$4 formats_dirs=$5
frame_dirs=$6 readers_dirs=$7 builder_dirs=$8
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
compiles "$frame_dirs" thread.h || fail "the frame cannot include its own headers"
for header in readers.h mounts.h json.h records.h sources.h pci_ids.h document.h; do
  if compiles "$frame_dirs" $header; then fail "the frame can include $header"; fi
done
compiles "$readers_dirs" frame.h || fail "the readers cannot include the frame"
compiles "$builder_dirs" thread.h || fail "the builder cannot include the frame"
for header in json.h records.h sources.h pci_ids.h document.h; do
  if compiles "$readers_dirs" $header; then fail "the readers can include $header"; fi
done
for header in readers.h mounts.h records.h sources.h pci_ids.h document.h; do
  if compiles "$builder_dirs" $header; then fail "the builder can include $header"; fi
done
echo "layers ok"
