#!/usr/bin/env bash
# Runs a command with a secret service (gnome-keyring on a private session bus), as a desktop
# session has one. The console keeps its credentials there; a headless machine has none.
set -euo pipefail
if [ -z "${KESTRUNE_KEYRING_STARTED:-}" ]; then
  export KESTRUNE_KEYRING_STARTED=1
  exec dbus-run-session -- "$0" "$@"
fi
# A throwaway login keyring for this session only, created and unlocked at once. It lives in
# a folder of its own: in the home folder it would outlive the session and carry one run's
# secrets (a kiosk setup, accounts) into the next.
KEYRING_HOME=$(mktemp -d)
printf 'kestrune-session' |
  XDG_DATA_HOME="$KEYRING_HOME" gnome-keyring-daemon --unlock --components=secrets >/dev/null
status=0
"$@" || status=$?
rm -rf "$KEYRING_HOME"
exit "$status"
