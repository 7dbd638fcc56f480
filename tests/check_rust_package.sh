#!/bin/sh
# The Rust crates against this build, with Debian's rustc and cargo (not a
# rustup toolchain that may come first on the PATH) and Debian's packaged
# crates as a directory source, offline: cargo test (every module against
# the program's typed view, all modules from many threads at once, the
# generated file current), the README's example and cargo clippy.
# teralune-sys finds the library through pkg-config, from an install of
# this build under a prefix of the build tree; the target directory stays
# in the build tree too.
set -eu
source=$1 build=$2 cli=$3
registry=/usr/share/cargo/registry
for tool in /usr/bin/cargo /usr/bin/rustc /usr/bin/cargo-clippy /usr/bin/pkg-config; do
  [ -x "$tool" ] || { echo "SKIP: $tool is not installed (apt-get install rustc cargo rust-clippy pkg-config)"; exit 77; }
done
for crate in serde serde_derive serde_json pkg-config; do
  ls -d "$registry/$crate"-[0-9]* >/dev/null 2>&1 ||
    { echo "SKIP: Debian's $crate crate is not under $registry (apt-get install librust-serde-dev librust-serde-derive-dev librust-serde-json-dev librust-pkg-config-dev)"; exit 77; }
done
work=$build/bindings/rust
mkdir -p "$work/cargo-home"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
cat >"$work/cargo-home/config.toml" <<END
[source.crates-io]
replace-with = "debian"
[source.debian]
directory = "$registry"
[net]
offline = true
END
export PATH=/usr/bin:/bin:$PATH
export CARGO_HOME=$work/cargo-home CARGO_TARGET_DIR=$work/target RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc
export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig LD_LIBRARY_PATH=$work/prefix/lib
export TERALUNE_CLI=$cli TERALUNE_GEOIP_HOST=
cd "$source/bindings/rust"
/usr/bin/rustc --version
/usr/bin/cargo --version
/usr/bin/cargo test --offline
/usr/bin/cargo run --offline -q -p teralune --example first >"$work/example.out"
grep -q " MiB in all, " "$work/example.out" || { cat "$work/example.out"; echo "the README's example printed no memory"; exit 1; }
/usr/bin/cargo clippy --offline --all-targets -- -D warnings
