#!/usr/bin/env bash
# Sets up and runs every test: the normal build, the non-GUI tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and each fuzz target for a
# short, bounded time. The normal test run comes last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
fuzz_seconds=${TOCSINEL_FUZZ_SECONDS:-20}

echo "== build (sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTOCSINEL_BUILD_GUI=OFF -DTOCSINEL_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"

echo "== build (fuzzers)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOCSINEL_BUILD_GUI=OFF -DTOCSINEL_BUILD_TESTS=OFF -DTOCSINEL_BUILD_BENCHMARKS=OFF \
  -DTOCSINEL_BUILD_FUZZERS=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build build-fuzz -j "$jobs"

echo "== build"
scripts/build.sh

echo "== fuzz (${fuzz_seconds} s each)"
scripts/fuzz.sh "$fuzz_seconds"

echo "== tests under sanitizers"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
