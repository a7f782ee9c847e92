#!/usr/bin/env bash
# Installs what the console needs, builds it in the folder the tests use, and starts it. Without
# a display it runs under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR=$BUILD_DIR bash scripts/build.sh --target kestrune
# Credentials live in the desktop's secret service; a machine without a session bus gets a
# private one with a throwaway keyring.
KEYRING=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then KEYRING=(scripts/with-keyring.sh); fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec "${KEYRING[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/src/kestrune" "$@"
fi
exec "${KEYRING[@]}" "$BUILD_DIR/src/kestrune" "$@"
