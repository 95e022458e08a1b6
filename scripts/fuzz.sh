#!/usr/bin/env bash
# A fuzzing campaign: every harness of tests/fuzz (or those named) for SECONDS each, default
# 300, under AddressSanitizer and UndefinedBehaviorSanitizer, with one libFuzzer worker per
# core. Each harness starts from a copy of its committed corpus, so the corpus in the
# repository does not grow; inputs that crash, leak, hang or run out of memory are kept in
# build/fuzz/findings/<harness>/.
#
#   bash scripts/fuzz.sh [SECONDS] [HARNESS...]      e.g. bash scripts/fuzz.sh 60 probe ini
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
[ $# -gt 0 ] && shift
bash scripts/install-deps.sh

cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
cmake --build build/fuzz -j "$(nproc)"

root=$(pwd)
workers=$(nproc)
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for folder in tests/fuzz/corpus/*/; do harnesses+=("$(basename "$folder")"); done
fi
# Harnesses write their inputs to files for the parsers that read files, and the core syncs
# what it saves: on a memory file system that costs nothing. One folder for the campaign, so
# that the scratch folders of workers that ended on a finding go too.
scratch=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi
TMPDIR=$(mktemp -d "$scratch/tolvane-fuzz-campaign.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1

printf '%-16s %14s  %s\n' harness executions findings
for harness in "${harnesses[@]}"; do
  work=$root/build/fuzz/campaign/$harness
  findings=$root/build/fuzz/findings/$harness
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/logs" "$findings"
  cp tests/fuzz/corpus/"$harness"/* "$work/corpus/"
  touch "$work/started"
  # libFuzzer writes one log per job (fuzz-N.log) into the folder it runs in.
  (cd "$work/logs" &&
    "$root/build/fuzz/fuzz-$harness" -max_total_time="$seconds" -timeout=10 \
      -jobs="$workers" -workers="$workers" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work/corpus" > driver.log 2>&1) || true
  executions=$(cat "$work"/logs/fuzz-*.log 2> /dev/null |
    awk '/^stat::number_of_executed_units:/ { sum += $2 } END { print sum + 0 }')
  found=$(find "$findings" -type f -newer "$work/started")
  printf '%-16s %14s  %s\n' "$harness" "$executions" "$(printf '%s' "$found" | grep -c . || true)"
  if [ -n "$found" ]; then
    printf '%s\n' "$found" | sed 's/^/    /'
    grep -h '^SUMMARY\|^property does not hold' "$work"/logs/fuzz-*.log | sort | uniq -c |
      sed 's/^/    /'
  fi
done
