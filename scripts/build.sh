#!/usr/bin/env bash
# Configures and builds build/.
#   scripts/build.sh program   only the program: build/tocsinel with alarm.wav and license.txt
#   scripts/build.sh [all]     everything: the program, the tests and the benchmarks
# A first "program" build configures build/ without tests and benchmarks, so that it needs
# only the packages of "scripts/setup.sh run"; "all" switches them on again.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
what=${1:-all}

case $what in
  program)
    if [ ! -f build/CMakeCache.txt ]; then
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTOCSINEL_BUILD_TESTS=OFF -DTOCSINEL_BUILD_BENCHMARKS=OFF >/dev/null
    fi
    cmake --build build -j "$jobs" --target tocsinel
    ;;
  all)
    if [ ! -f build/CMakeCache.txt ]; then
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTOCSINEL_BUILD_TESTS=ON -DTOCSINEL_BUILD_BENCHMARKS=ON >/dev/null
    else
      cmake -S . -B build -DTOCSINEL_BUILD_TESTS=ON -DTOCSINEL_BUILD_BENCHMARKS=ON >/dev/null
    fi
    cmake --build build -j "$jobs"
    ;;
  *)
    echo "usage: scripts/build.sh [program|all]" >&2
    exit 2
    ;;
esac
