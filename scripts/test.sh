#!/usr/bin/env bash
# Sets up and builds zeb (scripts/setup.sh, adding the compilers and programs
# of scripts/packages-test.txt that the tests use, and the glTF validator
# from the npm registry), runs the whole test
# suite, then runs it again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the mesh tests (the multi-threaded
# writer among them) and the PNG reader's built with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t test_packages < scripts/packages-test.txt
bash scripts/setup.sh "${test_packages[@]}"
# The Khronos glTF validator, at the version the lock file pins, from the
# npm registry.
(cd tests/interop && npm ci --no-audit --no-fund)
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-asan -DZEB_SANITIZE=ON -DZEB_BENCHMARKS=OFF -DZEB_INTEROP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

cmake -S . -B build-tsan -DZEB_THREAD_SANITIZE=ON -DZEB_BENCHMARKS=OFF -DZEB_INTEROP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j"$(nproc)" --target zeb_tests
# The tests capture standard error, so reports go to files of their own.
rm -f build-tsan/tsan.*
if ! TSAN_OPTIONS="halt_on_error=1 log_path=$PWD/build-tsan/tsan" build-tsan/tests/zeb_tests \
    --gtest_filter='ThreadsTest.*:CylinderTest.*:SolidTest.*:Mesh2Test.*:Sampling.*:PreviewTest.*:AttributesTest.*:PngTest.*'; then
  cat build-tsan/tsan.* 2>/dev/null || true
  exit 1
fi
