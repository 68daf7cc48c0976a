#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config ccache mold
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev zlib1g-dev libzstd-dev
  libjpeg62-turbo-dev python3-pil
  libssl-dev openssl
  libpacparser-dev libdconf-dev dconf-cli
  libpam0g-dev libsystemd-dev dbus-daemon
  nlohmann-json3-dev iso-codes
  python3 python3-cryptography
  iproute2
  tinyproxy dante-server squid
  libkrb5-dev gss-ntlmssp
  libxml2-utils desktop-file-utils libglib2.0-bin
  libclang-rt-14-dev
  libcairo2-dev libpango1.0-dev libx11-dev libxext-dev libpng-dev fonts-dejavu-core xvfb x11vnc
  libxkbcommon-dev libxkbcommon-x11-dev libx11-xcb-dev libxtst-dev xkb-data libx11-data
  libxfixes-dev libxdamage-dev libxrandr-dev libxinerama-dev libxi-dev libxss-dev
  libxcursor-dev xdotool x11-utils xclip tigervnc-viewer
  xterm
  protobuf-compiler libprotobuf-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
