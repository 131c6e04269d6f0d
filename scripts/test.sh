#!/usr/bin/env bash
# Sets up and builds zeb (scripts/setup.sh, with the programs the
# interoperability tests run), runs the whole test suite, then runs it again
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh povray assimp-utils netpbm imagemagick python3-scipy python3-numpy python3-pil
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-asan -DZEB_SANITIZE=ON -DZEB_BENCHMARKS=OFF -DZEB_INTEROP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
