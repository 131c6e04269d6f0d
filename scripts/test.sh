#!/usr/bin/env bash
# Sets up and builds zeb (scripts/setup.sh, adding the compilers and programs
# of scripts/packages-test.txt that the tests use), runs the whole test
# suite, then runs it again built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t test_packages < scripts/packages-test.txt
bash scripts/setup.sh "${test_packages[@]}"
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-asan -DZEB_SANITIZE=ON -DZEB_BENCHMARKS=OFF -DZEB_INTEROP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
