#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again.
set -euo pipefail
PACKAGES=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  qt6-base-dev libcurl4-openssl-dev libssl-dev libminizip-dev zlib1g-dev libproxy-dev
  nginx python3-pyftpdlib tinyproxy xvfb xauth fonts-dejavu-core curl openssl zip unzip
  xxd clang libpugixml-dev libglib2.0-bin nlohmann-json3-dev libxcb1-dev libfontconfig-dev
  trayer xdotool dbus-daemon file qt6-wayland weston dunst libzstd-dev
  python3-dbus python3-gi)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
