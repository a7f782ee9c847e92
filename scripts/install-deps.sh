#!/usr/bin/env bash
# Installs the Debian 12 packages the console needs to build, run and test.
# Skips the apt work entirely when everything is already present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache lld
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-websockets-dev
  qt6-httpserver-dev qt6-tools-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes qml6-module-qttest
  qcoro-qt6-dev nlohmann-json3-dev libyaml-cpp-dev libqrencode-dev libmpv-dev
  qtkeychain-qt6-dev libsqlite3-dev libssl-dev libbenchmark-dev clang libclang-rt-14-dev
  libfido2-dev python3-dbusmock python3-fonttools python3-brotli
  xvfb xauth libgl1-mesa-dri ffmpeg dbus gnome-keyring
  fonts-material-design-icons-iconfont fonts-roboto
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from another source than Debian's package; any node >= 20 will do.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs)
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
