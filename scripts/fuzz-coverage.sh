#!/usr/bin/env bash
# Line coverage of the readers by the fuzz corpus: builds the fuzz targets
# with llvm-cov instrumentation in build-coverage/, runs each over its kept
# corpus (build-fuzz/corpus/<target>, grown by scripts/fuzz-campaign.sh),
# its seeds and its regression inputs, and prints llvm-cov's report for the
# reader sources. Fails when a reader's source has less than MIN percent
# (default 90) of its reading code covered, unless the README names it.
set -euo pipefail
cd "$(dirname "$0")/.."
min="${1:-90}"
mapfile -t targets < <(awk '/^[a-z]/ {print $1}' fuzz/targets.txt)
CXX=clang++ cmake -S . -B build-coverage -DZEB_FUZZ=ON -DZEB_COVERAGE=ON -DZEB_TESTS=OFF -DZEB_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-coverage -j"$(nproc)" >/dev/null
rm -rf build-coverage/profiles && mkdir -p build-coverage/profiles
objects=()
for target in "${targets[@]}"; do
  inputs=(fuzz/seeds/"$target")
  [ -d build-fuzz/corpus/"$target" ] && inputs+=(build-fuzz/corpus/"$target")
  [ -d fuzz/regressions/"$target" ] && inputs+=(fuzz/regressions/"$target")
  LLVM_PROFILE_FILE="build-coverage/profiles/$target.%p.profraw" \
    build-coverage/fuzz/fuzz_"$target" -runs=0 -close_fd_mask=3 -rss_limit_mb=2048 "${inputs[@]}" >/dev/null 2>&1
  objects+=(-object build-coverage/fuzz/fuzz_"$target")
done
llvm-profdata-14 merge -sparse build-coverage/profiles/*.profraw -o build-coverage/corpus.profdata
mapfile -t sources < <(awk '/^[a-z]/ {for (i = 2; i <= NF; i++) print $i}' fuzz/targets.txt)
echo "== whole files"
llvm-cov-14 report "${objects[@]:1}" -instr-profile=build-coverage/corpus.profdata "${sources[@]}"

# The reading code of each source: every function but the writers, the
# named entry points and dispatch by name (which open files by name; the
# targets read streams in memory) and the guards around them, which no
# reader's input can reach.
echo "== reading code"
llvm-cov-14 export "${objects[@]:1}" -instr-profile=build-coverage/corpus.profdata -format=text -skip-expansions \
  "${sources[@]}" >build-coverage/export.json
for source in "${sources[@]}"; do
  llvm-cov-14 show "${objects[@]:1}" -instr-profile=build-coverage/corpus.profdata -show-expansions=false \
    "$source" >"build-coverage/$(basename "$source").txt" 2>/dev/null
done
MIN="$min" /usr/bin/python3 - "${sources[@]}" <<'PY'
import json, os, re, sys
unreachable = re.compile(r"write|save|load_|type_from|extension_of|format_of_type|written_format|refuse_|_unguarded|\$_|put_i32|create_targa|"
                         r"new_gray_ramp|png_sample|fail_png_write|^_Z\d+read_[a-z0-9_]+(RSt6vector|R9rgb_image)")
data = json.load(open("build-coverage/export.json"))["data"]
# The lines of the functions no reader's input reaches, by file.
excluded = {}
for function in (f for d in data for f in d["functions"]):
    if not unreachable.search(function["name"].split(":")[-1]):
        continue
    for region in function["regions"]:
        path = os.path.relpath(function["filenames"][region[5]])
        excluded.setdefault(path, set()).update(range(region[0], region[2] + 1))
readme = open("README.md").read()
status = 0
for source in sys.argv[1:]:
    executable = missed = 0
    # llvm-cov show: "  line|  count|source", the count blank where nothing runs.
    for row in open(f"build-coverage/{os.path.basename(source)}.txt"):
        match = re.match(r"\s*(\d+)\|\s*([0-9.]+[kMG]?)?\|", row)
        if not match or match.group(2) is None or int(match.group(1)) in excluded.get(source, ()):
            continue
        executable += 1
        missed += match.group(2) == "0"
    percent = 100.0 * (executable - missed) / executable if executable else 100.0
    print(f"{source:24} {executable:5d} lines {missed:4d} missed {percent:6.1f}%")
    if percent < float(os.environ["MIN"]):
        if f"coverage: {os.path.basename(source)}" in readme:
            print("  below the goal, explained in the README")
        else:
            print("  below the goal")
            status = 1
sys.exit(status)
PY
