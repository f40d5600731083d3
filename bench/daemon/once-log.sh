#!/usr/bin/env bash
# One check of the service (tocsineld --once, one host: 127.0.0.1) with a log.txt of LOG_LINES
# lines (default 5,000,000) against the same with an empty log, run interleaved, each from its
# start to its exit: appending a snapshot must not cost more with a long log. Each run's
# snapshot is cut off again after it, so every run finds the log as it was made. It runs in a
# network namespace of its own (only loopback), so nothing leaves the machine.
#
#   bench/daemon/once-log.sh BUILD_DIR
#
# Needs root, python3 and util-linux's unshare. RUNS (default 15) pairs. Prints
# "figure once_log_5m LOG_S EMPTY_S LEAST_RATIO LARGEST_RATIO" (5m: the lines in millions) for
# bench/perf-table.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/interleave.sh
source "$here/../lib/interleave.sh"
in_own_network_namespace "$0" "$@"

build=$(cd "${1:?usage: bench/daemon/once-log.sh BUILD_DIR}" && pwd)
runs=${RUNS:-15}
lines=${LOG_LINES:-5000000}
daemon=$build/tocsineld
[ -x "$daemon" ] || { echo "not built: $daemon" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/once-log.XXXXXX")
trap 'rm -rf "$work"' EXIT

{
  printf '\xEF\xBB\xBF[Settings]\r\n'
  printf 'AC Devices=\r\nPing Devices=127.0.0.1\r\nTimeout=1\r\nRetry=1\r\nWait=0\r\n'
  printf 'Alarm Script=\r\nDial=False\r\nPlay=False\r\nMobile=False\r\nRestart=False\r\n'
  printf 'Service Host=127.0.0.1:9\r\n'
} >"$work/settings.ini"
mkdir -p "$work/empty/logs" "$work/long/logs"
: >"$work/empty/logs/log.txt"
make_log "$lines" "$work/long/logs/log.txt"
long_size=$(stat -c %s "$work/long/logs/log.txt")

once() { # FOLDER
  "$daemon" --once --data-dir "$work/$1" --config "$work/settings.ini"
}
# Back to the log as made: the empty one empty, the long one without the run's snapshot.
restore() {
  truncate -s 0 "$work/empty/logs/log.txt"
  truncate -s "$long_size" "$work/long/logs/log.txt"
}

# One run of each first, unmeasured (caches, the history file); it must have checked.
for folder in empty long; do
  if ! once "$folder" >"$work/first.txt" 2>&1; then
    echo "tocsineld --once did not end with OK:" >&2
    cat "$work/first.txt" >&2
    exit 1
  fi
done
[ "$(stat -c %s "$work/long/logs/log.txt")" -gt "$long_size" ] ||
  { echo "tocsineld --once wrote no snapshot to the log" >&2; exit 1; }
restore

: >"$work/times"
for ((run = 0; run < runs; run++)); do
  long=$(wall_seconds once long)
  empty=$(wall_seconds once empty)
  restore
  echo "$long $empty" >>"$work/times"
done
echo "tocsineld --once with a log of $lines lines ($((long_size / 1048576)) MiB) vs an empty log:"
pair_figure "once_log_$(lines_label "$lines")" "$work/times"
