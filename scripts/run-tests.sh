#!/usr/bin/env bash
# Sets up and runs every test: the normal build, the non-GUI tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and each fuzz target for a
# short, bounded time. The normal test run comes last.
# Each phase's wall time is printed when it ends, and all of them with the total at the end
# (also when a phase fails); after each test run, the skipped cases are summed up by reason.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${TOCSINEL_FUZZ_SECONDS:-20}

# ---- phase times ----
now_us() { echo "${EPOCHREALTIME//[!0-9]/}"; }
seconds() { printf '%d.%d' $(($1 / 1000000)) $(($1 % 1000000 / 100000)); }
script_start=$(now_us)
phase_names=()
phase_times=()
phase_name=
phase_start=0
# phase NAME: ends the phase in progress and starts the next one.
phase() {
  end_phase
  phase_name=$1
  phase_start=$(now_us)
  echo "== $phase_name"
}
end_phase() {
  [ -n "$phase_name" ] || return 0
  local took=$(($(now_us) - phase_start))
  phase_names+=("$phase_name")
  phase_times+=("$(seconds "$took")")
  echo "-- $phase_name: $(seconds "$took") s"
  phase_name=
}
report_times() {
  local status=$?
  local failed=
  if [ -n "$phase_name" ] && [ "$status" -ne 0 ]; then
    failed=$phase_name
  fi
  end_phase
  echo "== phase times (wall seconds)"
  local i
  for i in "${!phase_names[@]}"; do
    printf '  %8s  %s%s\n' "${phase_times[$i]}" "${phase_names[$i]}" \
      "$([ "${phase_names[$i]}" = "$failed" ] && echo "  (FAILED)")"
  done
  printf '  %8s  total\n' "$(seconds $(($(now_us) - script_start)))"
  exit "$status"
}
trap report_times EXIT

# run_ctest DIR [ENV...]: runs DIR's tests, then sums up what was skipped and why; the result
# is ctest's.
run_ctest() {
  local dir=$1
  shift
  local console=$dir/Testing/Temporary/LastTestConsole.log
  mkdir -p "$dir/Testing/Temporary"
  local status=0
  (cd "$dir" && env "$@" ctest --output-on-failure -j "$jobs" --timeout 600) | tee "$console" ||
    status=$?
  scripts/skip-summary.sh "$dir/Testing/Temporary/LastTest.log" "$console" || true
  return "$status"
}

phase "setup"
scripts/setup.sh test

phase "build (sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTOCSINEL_BUILD_GUI=OFF -DTOCSINEL_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"

phase "build (fuzzers)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOCSINEL_BUILD_GUI=OFF -DTOCSINEL_BUILD_TESTS=OFF -DTOCSINEL_BUILD_BENCHMARKS=OFF \
  -DTOCSINEL_BUILD_FUZZERS=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build build-fuzz -j "$jobs"

phase "build"
scripts/build.sh all

phase "package"
scripts/package-check.sh build

phase "fuzz (${fuzz_seconds} s each)"
scripts/fuzz.sh "$fuzz_seconds"

phase "tests under sanitizers"
run_ctest build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

phase "tests"
run_ctest build
end_phase
