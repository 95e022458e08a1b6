#!/usr/bin/env bash
# The Windows cross build (mingw-w64): Qt for Windows (built once per machine by
# scripts/windows-qt.sh, about 30 minutes on 2 cores the first time, then taken from its cache),
# then tolvane.exe, tolvane-cli.exe and their tests, which run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
bash scripts/install-windows-deps.sh
jobs=$(nproc)

echo "=== Windows cross build (mingw-w64), tests under Wine ==="
bash scripts/windows-sources.sh
qt=$(bash scripts/windows-qt.sh)
cmake --preset windows -DTOLVANE_WINDOWS_QT="$qt"
cmake --build --preset windows -j "$jobs"
# The Wine prefix is made once, before the tests start, not by the first test that runs.
WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all wineboot --init
ctest --preset windows -j "$jobs"
