#!/bin/sh
# The Go package against this build, with Debian's Go (golang-go) and no
# network: go vet, go test -race (every module against the program's typed
# view, a thousand goroutines at once, the generated file current), the
# README's example and one round of the benchmark. The package links the
# library through pkg-config, from an install of this build under a prefix
# of the build tree; the build cache stays in the build tree too.
set -eu
source=$1 build=$2 cli=$3
go=/usr/bin/go
for tool in "$go" /usr/bin/gcc /usr/bin/pkg-config; do
  [ -x "$tool" ] || { echo "SKIP: $tool is not installed (apt-get install golang-go gcc pkg-config)"; exit 77; }
done
work=$build/bindings/go
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
export PATH=/usr/bin:/bin:$PATH
export GOFLAGS=-mod=mod GOPROXY=off GOSUMDB=off GOTOOLCHAIN=local CGO_ENABLED=1
export GOCACHE=$work/cache GOPATH=$work/path GOENV=off
export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig LD_LIBRARY_PATH=$work/prefix/lib
export TERALUNE_CLI=$cli TERALUNE_GEOIP_HOST=
cd "$source/bindings/go"
$go version
$go vet ./...
$go test -race -count=1 ./...
$go run ./examples/first >"$work/example.out"
grep -q " MiB in all, " "$work/example.out" || { cat "$work/example.out"; echo "the README's example printed no memory"; exit 1; }
$go test -count=1 -run '^$' -bench . -benchtime 1x ./...
