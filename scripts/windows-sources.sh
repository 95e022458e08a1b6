#!/usr/bin/env bash
# Unpacks Debian's source packages of the libraries that the Windows cross build compiles
# itself (Debian has no mingw build of them) into build/windows-sources, once.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=build/windows-sources
packages=(re2 libsquish libogg libvorbis)

missing=()
for p in "${packages[@]}"; do
  compgen -G "$dest/$p-*/debian" >/dev/null || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

mkdir -p "$dest"
cd "$dest"
echo "Fetching the sources of: ${missing[*]}"
apt-get source "${missing[@]}"
