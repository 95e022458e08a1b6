#!/usr/bin/env bash
# tolvane-cli grep beside ripgrep over the same data files, as a user runs them: the whole
# program each time (start-up and catalogue load included), warm page cache, the same number
# of threads, three runs each, alternating. The archive is ContentSearchBench's (about 1.1 GB
# in 16 data files under /work/benchdata/grep), written by it on first use.
#   bench/grep-vs-rg.sh [BUILD_DIR]      (default build/default; THREADS=N to choose)
set -euo pipefail

build=${1:-build/default}
root=/work/benchdata/grep
cli=$build/bin/tolvane-cli
threads=${THREADS:-$(nproc)}
literal=Kq7ZxWv3
pattern='Kq7Z[A-Za-z]{3}[0-9]'

[ -f "$root/complete.txt" ] ||
  "$build/bin/ContentSearchBench" --benchmark_filter=BM_BareParallelRead >/dev/null
files=("$root"/rdb/*.rdbdata)
cat "${files[@]}" >/dev/null # warm

hex=$(printf %s "$literal" | od -An -tx1 | tr -d ' \n')
# Both on the same cores: tolvane-cli takes as many threads as it may use cores, rg -j says it.
cores=0-$((threads - 1))
TIMEFORMAT=%R
run() { # label, command...
  local seconds
  seconds=$({ time taskset -c "$cores" "${@:2}" >/dev/null; } 2>&1)
  printf '%-28s %s s\n' "$1" "$seconds"
}

echo "$(du -sb "$root/rdb" | cut -f1) bytes in ${#files[@]} data files, $threads threads (cores $cores)"
for round in 1 2 3; do
  run "tolvane-cli hex: (literal)" "$cli" --home "$root/home" grep --count "hex:$hex"
  run "rg -F" rg -a -c -j "$threads" --fixed-strings "$literal" "${files[@]}"
  run "tolvane-cli has: (any case)" "$cli" --home "$root/home" grep --count "has:$literal"
  run "rg -i -F" rg -a -c -i -j "$threads" --fixed-strings "$literal" "${files[@]}"
  run "tolvane-cli content:/re/" "$cli" --home "$root/home" grep --count "content:/$pattern/"
  run "rg (regex)" rg -a -c -j "$threads" "$pattern" "${files[@]}"
done
