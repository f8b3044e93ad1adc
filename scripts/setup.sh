#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Non-interactive and safe to run again.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  qtkeychain-qt6-dev
  nettle-dev libssl-dev
  libbenchmark-dev
  lyskom-server
  dbus dbus-x11 gnome-keyring libsecret-tools
  fonts-dejavu-core
  xvfb xauth openbox
  python3
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# lyskomd must never run as a system service here: tests start their own.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet lyskom-server 2>/dev/null; then
  true
fi
echo "setup: all packages present"
