#!/usr/bin/env bash
# Builds Tolvane and runs it. Without a game folder configured in config.ini beside the
# program, it first writes a demo archive and points the program at it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset default
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
"$bin/make-demo-archive" --home "$bin" --rdb "$PWD/build/demo/RDB"
"$bin/tolvane-cli" info
