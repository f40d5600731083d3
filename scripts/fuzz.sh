#!/usr/bin/env bash
# Runs every fuzz target in build-fuzz/ for the given number of seconds (default 60).
# Build them first: CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTOCSINEL_BUILD_FUZZERS=ON
#   -DTOCSINEL_BUILD_GUI=OFF -DTOCSINEL_BUILD_TESTS=OFF -DTOCSINEL_BUILD_BENCHMARKS=OFF
#   && cmake --build build-fuzz   (scripts/run-tests.sh does both).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shopt -s nullglob
fuzzers=(build-fuzz/fuzz/fuzz_*)
if ((${#fuzzers[@]} == 0)); then
  echo "no fuzz targets in build-fuzz/fuzz" >&2
  exit 1
fi
for f in "${fuzzers[@]}"; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=fuzz-corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/${name#fuzz_}" ] && seeds=("fuzz/seeds/${name#fuzz_}")
  echo "-- $name"
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "$corpus" "${seeds[@]}" 2>"$corpus.log" || { tail -50 "$corpus.log"; exit 1; }
  grep -E '^Done|^#[0-9]+.*DONE' "$corpus.log" | tail -1 || true
done
