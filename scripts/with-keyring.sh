#!/usr/bin/env bash
# Runs a command with a secret service (gnome-keyring on a private session bus), as a desktop
# session has one. The console keeps its credentials there; a headless machine has none.
set -euo pipefail
if [ -z "${KESTRUNE_KEYRING_STARTED:-}" ]; then
  export KESTRUNE_KEYRING_STARTED=1
  exec dbus-run-session -- "$0" "$@"
fi
# A throwaway login keyring for this session only, created and unlocked at once.
printf 'kestrune-session' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
