#!/usr/bin/env bash
# The Windows cross build (mingw-w64) of the core and tolvane-cli, whose tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-windows-deps.sh
jobs=$(nproc)

echo "=== Windows cross build (mingw-w64), tests under Wine ==="
bash scripts/windows-sources.sh
cmake --preset windows
cmake --build --preset windows -j "$jobs"
# The Wine prefix is made once, before the tests start, not by the first test that runs.
WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all wineboot --init
ctest --preset windows -j "$jobs"
