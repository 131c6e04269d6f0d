#!/usr/bin/env bash
# A long fuzzing campaign: every target for at least RUNS inputs (default
# 10 million), spread over JOBS processes (default: the machine's cores),
# growing the corpus in build-fuzz/corpus/<target>; targets may be named
# after the two numbers (default: all). Prints the inputs run
# per target and any finding, which lands in build-fuzz/artifacts/ (keep it
# in fuzz/regressions/<target>/ under a name that says what it is). Build
# the targets first with scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10000000}"
jobs="${2:-$(nproc)}"
mapfile -t targets < <(awk '/^[a-z]/ {print $1}' fuzz/targets.txt)
[ $# -gt 2 ] && targets=("${@:3}")
mkdir -p build-fuzz/artifacts build-fuzz/campaign
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  rm -f build-fuzz/campaign/"$target".*.log
  (cd build-fuzz/campaign &&
    ../fuzz/fuzz_"$target" -close_fd_mask=3 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix=../artifacts/ -jobs="$jobs" -workers="$jobs" -runs=$(((runs + jobs - 1) / jobs)) \
      ../../"$corpus" ../../fuzz/seeds/"$target" >/dev/null 2>&1) || true
  for log in build-fuzz/campaign/fuzz-*.log; do mv "$log" "build-fuzz/campaign/$target.${log##*-}"; done
  total=$(cat build-fuzz/campaign/"$target".*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  crashes=$(cat build-fuzz/campaign/"$target".*.log | grep -c -E '^==[0-9]+==ERROR|^SUMMARY|deadly signal' || true)
  echo "$target: $total inputs, $crashes findings"
done
ls build-fuzz/artifacts/ || true
