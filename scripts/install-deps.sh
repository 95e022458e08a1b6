#!/usr/bin/env bash
# Installs every Debian package Tolvane needs to build, test, benchmark and run.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libre2-dev libsquish-dev libvorbis-dev
  libpng-dev libjpeg-dev
  nlohmann-json3-dev libxxhash-dev
  imagemagick python3-pil sox libsox-fmt-all vorbis-tools
  xvfb xauth x11-apps
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  dpkg-dev lintian desktop-file-utils appstream
  ripgrep
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
