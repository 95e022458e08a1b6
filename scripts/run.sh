#!/usr/bin/env bash
# Builds Tolvane and opens its window. Without a game folder configured in config.ini beside the
# program, it first writes a demo archive and points the program at it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
bash scripts/install-deps.sh

cmake --preset default
# Only what this script runs: the tests and benchmarks are scripts/test.sh's to build.
cmake --build --preset default -j "$(nproc)" --target tolvane tolvane-cli make-demo-archive

bin=build/default/bin
demo="$PWD/build/demo/RDB/"
"$bin/make-demo-archive" --home "$bin" --rdb "$demo"
# On the demo, build the catalogue once so the window opens on it; a real game folder is
# left for the user to scan from the window.
if [ ! -e "$bin/chunks.dat" ] && tr -d '\r' <"$bin/config.ini" | grep -qxF "RdbFolder=$demo"; then
  "$bin/tolvane-cli" scan-index
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the window on; the catalogue from the command line instead:" >&2
  "$bin/tolvane-cli" info
  exit 0
fi
exec "$bin/tolvane"
