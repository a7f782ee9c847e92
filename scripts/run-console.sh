#!/usr/bin/env bash
# Installs what the console needs, builds it, and starts it. Without a display it runs
# under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
# Lets ccache share results between checkouts in different folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target kestrune
# Credentials live in the desktop's secret service; a machine without a session bus gets a
# private one with a throwaway keyring.
KEYRING=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then KEYRING=(scripts/with-keyring.sh); fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec "${KEYRING[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/src/kestrune" "$@"
fi
exec "${KEYRING[@]}" "$BUILD_DIR/src/kestrune" "$@"
