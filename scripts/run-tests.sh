#!/usr/bin/env bash
# Installs what the build and the tests need, builds every target in the folder the console uses,
# and runs every test against that build: the tests run the console that ships.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR=$BUILD_DIR bash scripts/build.sh
# Screenshot, video and end-to-end tests need a display, and the end-to-end test the secret
# service a desktop has; the rest run offscreen with in-memory secrets.
ROOT=$PWD
cd "$BUILD_DIR"
exec "$ROOT/scripts/with-keyring.sh" xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --parallel "$(nproc)" "$@"
