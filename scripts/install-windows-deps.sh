#!/usr/bin/env bash
# Installs what the Windows cross build needs on top of scripts/install-deps.sh: mingw-w64, Wine,
# zlib for mingw, GoogleTest's sources, the Debian source packages of the libraries built for Windows
# and the host tools of the Windows Qt (qsb from qt6-shadertools-dev; moc, rcc and uic are there);
# NSIS for the installer, and what its test and the zip's drive (xdotool, xwininfo, unzip).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 googletest unicode-data dpkg-dev
  qt6-shadertools-dev patch icoutils fonts-dejavu-core nsis xdotool x11-utils unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Windows cross build compiles RE2, libsquish, libogg and libvorbis from Debian's source
# packages (scripts/windows-sources.sh): apt needs the deb-src lines for them.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  echo "Enabling Debian source packages"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    $sudo_cmd sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo_cmd tee /etc/apt/sources.list.d/tolvane-sources.list >/dev/null
  fi
  $sudo_cmd apt-get update
fi
