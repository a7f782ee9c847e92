#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
# Lets ccache share results between checkouts in different folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# clang compiles this tree's Debug build in about half the CPU time and memory of g++ (its
# precompiled header is read lazily; g++ loads the whole of it into every unit). A build folder
# keeps the compiler it was configured with.
if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null 2>&1; then
  export CC=clang CXX=clang++
fi
# KESTRUNE_CMAKE_ARGS: further settings for the build folder (.ci/run passes its own).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} ${KESTRUNE_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
# Screenshot, video and end-to-end tests need a display, and the end-to-end test the secret
# service a desktop has; the rest run offscreen with in-memory secrets.
ROOT=$PWD
cd "$BUILD_DIR"
exec "$ROOT/scripts/with-keyring.sh" xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --parallel "$(nproc)" "$@"
