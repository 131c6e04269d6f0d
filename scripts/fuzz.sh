#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on), replays every kept regression input, then
# fuzzes each target for SECONDS (default 60) from its seeds. A crash, leak,
# sanitizer report, timeout or out-of-memory fails the run; the input that
# caused it is left in build-fuzz/artifacts/.
#
# Reproduce a failure from its input file with:
#   build-fuzz/fuzz/fuzz_<target> <input file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
mapfile -t targets < <(awk '/^[a-z]/ {print $1}' fuzz/targets.txt)

CXX=clang++ cmake -S . -B build-fuzz -DZEB_FUZZ=ON -DZEB_TESTS=OFF -DZEB_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$(nproc)"
mkdir -p build-fuzz/artifacts

# Leaks libmatio makes inside its own calls are known (see the file); ours
# are not suppressed.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan_suppressions.txt:print_suppressions=0"
options=(-close_fd_mask=3 -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=65536 -timeout=10 -artifact_prefix=build-fuzz/artifacts/)
for target in "${targets[@]}"; do
  regressions=(fuzz/regressions/"$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $target: replaying ${#regressions[@]} regression inputs"
    build-fuzz/fuzz/fuzz_"$target" "${options[@]}" "${regressions[@]}"
  fi
done

status=0
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: fuzzing for $seconds s"
  if ! build-fuzz/fuzz/fuzz_"$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$corpus" fuzz/seeds/"$target" 2>build-fuzz/"$target".log; then
    status=1
    echo "!! $target failed:"
  fi
  grep -E 'DONE|stat::number_of_executed_units|ERROR|SUMMARY' build-fuzz/"$target".log || true
done
exit $status
