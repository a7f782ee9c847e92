#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) in their own
# build folder, for bench/fuzz.sh. The normal build compiles the same targets with a replay driver.
#   scripts/build-fuzz.sh [build-folder] [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
jobs=${2:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/kestrune-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DKESTRUNE_FUZZ=ON -DKESTRUNE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target kestrune_fuzz_targets --parallel "$jobs"
