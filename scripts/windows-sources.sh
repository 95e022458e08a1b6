#!/usr/bin/env bash
# Unpacks Debian's source packages of the libraries that the Windows cross build compiles
# itself (Debian has no mingw build of them) into build/windows-sources, once.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=build/windows-sources
packages=(re2 libsquish libogg libvorbis libpng1.6 libjpeg-turbo)

mkdir -p "$dest"
cd "$dest"
for p in "${packages[@]}"; do
  compgen -G "$p-*/debian" >/dev/null && continue
  echo "Fetching the sources of $p"
  # A mirror may list a newer version than it holds yet: the versions listed are tried, newest
  # first.
  fetched=false
  for version in $(apt-cache showsrc "$p" | sed -n 's/^Version: //p' | sort -r -V -u); do
    if apt-get source "$p=$version"; then
      fetched=true
      break
    fi
  done
  $fetched || { echo "Could not fetch the sources of $p" >&2; exit 1; }
done
