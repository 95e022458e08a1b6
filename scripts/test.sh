#!/usr/bin/env bash
# Builds Tolvane and runs every test twice: a normal build, then one under
# AddressSanitizer + UndefinedBehaviorSanitizer. Then the fuzz harnesses, built with clang
# in a tree of their own, run over their committed corpora. Last, the core and tolvane-cli
# cross-built for Windows, their tests run under Wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
for preset in default asan; do
  echo "=== ${preset} build ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== fuzz harnesses over their corpora ==="
cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure

bash scripts/test-windows.sh
