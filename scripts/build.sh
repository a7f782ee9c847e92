#!/usr/bin/env bash
# Installs what the build needs and builds the one build folder that the console, the tests and
# the benchmarks share: clang, optimised with line tables (RelWithDebInfo), the core linked
# statically, QML compiled ahead of time. Arguments go to `cmake --build` (e.g. --target kestrune).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
# Lets ccache share results between checkouts in different folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# A folder keeps the compiler it was first configured with: one an older checkout configured with
# g++ is configured anew.
if [ -f "$BUILD_DIR/CMakeCache.txt" ] &&
  ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$BUILD_DIR/CMakeCache.txt"; then
  echo "build: $BUILD_DIR was configured with another compiler; configuring it anew with clang"
  rm -rf "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
fi
# KESTRUNE_CMAKE_ARGS: further settings for the folder (a developer's own).
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${KESTRUNE_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "$@"
