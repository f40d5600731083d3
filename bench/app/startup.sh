#!/usr/bin/env bash
# Measures (it checks nothing) the monitor's start-up and idle cost:
#  1. start-up to window shown, for the monitor and for a minimal Qt window program built
#     the same way (bench_minimal_window), run interleaved: both medians, their ratio and its
#     spread; with LOG_LINES set, also the monitor with a log.txt of that many lines against
#     the monitor with none, in the same rounds;
#  2. idle behaviour with the window open (also for the minimal window with one label that
#     changes every second, the least a shown countdown costs), and hidden in the notification
#     area when trayer is installed (against the minimal window hidden with its ticking label):
#     wake-ups per minute, processor time per minute and resident memory over IDLE_SECONDS.
#     A wake-up is a voluntary context switch (the thread slept, in poll() or on a lock, and
#     was woken), counted from /proc/<pid>/task/*/status for the main thread and for all
#     threads; the involuntary ones are the scheduler taking the processor away from a
#     thread that runs, no wake-up, and are left out.
# The monitor watches 20 loopback hosts with a check interval longer than the whole
# measurement (no check falls due while it is measured) and keeps its maker's service on a
# closed loopback port. The last lines, "figure NAME VALUE...", are for bench/perf-table.sh.
# Each monitor run uses a fresh copy in a fresh folder, so no settings file or logs folder
# is left behind in the build folder. It runs on a virtual X server of its own.
#
# Usage: bench/app/startup.sh [TOCSINEL [MINIMAL_WINDOW]]
#   defaults: build/tocsinel and build/bench/app/bench_minimal_window
#   environment: RUNS (default 9), IDLE_SECONDS (default 10), LOG_LINES (default 0: no
#   start-up with a log), USE_DISPLAY=1 to measure on the current display instead
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../lib/interleave.sh
source "$root/bench/lib/interleave.sh"
tocsinel=${1:-$root/build/tocsinel}
minimal=${2:-$root/build/bench/app/bench_minimal_window}
runs=${RUNS:-9}
idle_seconds=${IDLE_SECONDS:-10}
log_lines=${LOG_LINES:-0}

for tool in xdotool Xvfb; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
for program in "$tocsinel" "$minimal"; do
  [ -x "$program" ] || { echo "not built: $program" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/startup-bench.XXXXXX")
pid=
xserver=
elapsed_us=0
cleanup() {
  for p in "$pid" "$xserver"; do
    if [ -n "$p" ]; then
      kill "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

# A virtual X server of our own, on a display it picks itself, unless USE_DISPLAY=1 asks to
# measure on the current display.
if [ "${USE_DISPLAY:-0}" != 1 ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xserver.log" &
  xserver=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "the virtual X server did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
fi
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

now_us() {
  local ns
  ns=$(date +%s%N)
  echo $((ns / 1000))
}

# start NAME PROGRAM CAPTION [SETTINGS [ARGUMENTS...]]: starts a fresh copy of PROGRAM and waits
# until its window with CAPTION is mapped; sets pid, and elapsed_us to the microseconds that took.
# With log_file set, that file is the copy's logs/log.txt (a hard link: it is not copied).
start() {
  local folder=$work/$1-$RANDOM$RANDOM
  mkdir -p "$folder"
  cp "$2" "$folder/program"
  [ -z "${log_file:-}" ] || { mkdir -p "$folder/logs" && ln "$log_file" "$folder/logs/log.txt"; }
  [ -z "${4:-}" ] || printf '%b' "$4" >"$folder/settings.ini"
  local t0 t1
  t0=$(now_us)
  "$folder/program" "${@:5}" >"$folder.log" 2>&1 &
  pid=$!
  for _ in $(seq 6000); do
    if xdotool search --onlyvisible --pid "$pid" --name "^$3\$" >/dev/null 2>&1; then
      t1=$(now_us)
      elapsed_us=$((t1 - t0))
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$1 ended before showing its window:" >&2
      cat "$folder.log" >&2
      [ -z "$xserver" ] || kill -0 "$xserver" 2>/dev/null || echo "(the virtual X server has gone)" >&2
      [ ! -f "$work/xserver.log" ] || { echo "-- X server ($DISPLAY):" >&2; tail -5 "$work/xserver.log" >&2; }
      exit 1
    fi
    sleep 0.002
  done
  echo "$1 showed no window in time" >&2
  exit 1
}

stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}

status_value() {
  awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}


threads() {
  ls /proc/"$1"/task | wc -l
}

# Per thread: its id, its wake-ups and its processor time in ns (schedstat). Threads that end
# or start in between are left out of the differences, so a pooled thread that ends cannot
# make a count go backwards.
thread_counters() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '$1 == "voluntary_ctxt_switches:" { printf "%s %d ", tid, $2 }' \
      "$task/status" 2>/dev/null && awk '{ print $1 }' "$task/schedstat" 2>/dev/null
  done | awk 'NF == 3'
}

# delta PID BEFORE AFTER: "wake-ups cpu_ns main_wake-ups", summed over the threads in both
# readings, and the main thread's (its id is the process's).
delta() {
  awk -v main="$1" 'NR == FNR { s[$1] = $2; c[$1] = $3; next }
       ($1 in s) { ds += $2 - s[$1]; dc += $3 - c[$1]; if ($1 == main) dm = $2 - s[$1] }
       END { printf "%d %d %d\n", ds, dc, dm }' "$2" "$3"
}

# start_hidden NAME PROGRAM CAPTION [SETTINGS [ARGUMENTS...]]: starts a fresh copy of PROGRAM
# that hides its window at once (in the notification area); sets pid.
start_hidden() {
  local folder=$work/$1-$RANDOM$RANDOM
  mkdir -p "$folder"
  cp "$2" "$folder/program"
  [ -z "${4:-}" ] || printf '%b' "$4" >"$folder/settings.ini"
  "$folder/program" "${@:5}" >"$folder.log" 2>&1 &
  pid=$!
  sleep 12 # shown, hidden, its tray icon drawn and its 10 s balloon gone
  kill -0 "$pid" 2>/dev/null || { echo "$1 ended:" >&2; cat "$folder.log" >&2; exit 1; }
}

# idle NAME PROGRAM CAPTION [SETTINGS [ARGUMENTS...]]: prints wake-ups and processor time per
# minute and resident memory, and the figures NAME_rss_kib, NAME_cpu_ms_per_min,
# NAME_main_wakeups_per_min and NAME_all_wakeups_per_min.
idle() {
  "${start_with:-start}" "$1" "$2" "$3" "${4:-}" "${@:5}"
  sleep 2 # let the start-up settle
  local main all cpu
  thread_counters "$pid" >"$work/before"
  sleep "$idle_seconds"
  thread_counters "$pid" >"$work/after"
  read -r all cpu main < <(delta "$pid" "$work/before" "$work/after")
  local rss count
  rss=$(status_value "$pid" VmRSS)
  count=$(threads "$pid")
  stop
  awk -v a="$all" -v m="$main" -v c="$cpu" -v s="$idle_seconds" -v r="$rss" -v name="$1" \
    -v t="$count" 'BEGIN {
    cpu = c / 1e6 * 60 / s
    printf "%-8s wake-ups per minute: main thread %.1f (%d in %d s), its %d threads %.1f; processor time: %.1f ms per minute, resident memory: %.1f MiB\n", name, m * 60 / s, m, s, t, a * 60 / s, cpu, r / 1024
    printf "figure %s_rss_kib %d\nfigure %s_cpu_ms_per_min %.2f\nfigure %s_main_wakeups_per_min %.2f\nfigure %s_all_wakeups_per_min %.2f\n", name, r, name, cpu, name, m * 60 / s, name, a * 60 / s }' >>"$work/idle.txt"
  grep -v '^figure ' "$work/idle.txt" | tail -1
}

# 20 loopback hosts, checked less often than the whole measurement lasts (a hidden start waits
# 12 s, then 2 s, then IDLE_SECONDS); the maker's service on a closed loopback port.
hosts=$(seq -s ';' -f '127.0.0.%g' 1 20)
interval=$((idle_seconds + 600))
settings="\xEF\xBB\xBF[Settings]\r\nPing Devices=$hosts\r\nCheck Interval=$interval\r\nService Host=127.0.0.1:9\r\n"

log=
if ((log_lines > 0)); then
  log=$work/log.txt
  make_log "$log_lines" "$log"
  log_size=$(stat -c %s "$log")
fi

caption='ZUNBRIK - Tocsinel'
ms() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1000 }'; }
: >"$work/startup"
: >"$work/startup-log"
# Alternate the programs so that a busy machine slows them alike.
for _ in $(seq "$runs"); do
  start tocsinel "$tocsinel" "$caption" "$settings"
  empty_us=$elapsed_us
  stop
  if [ -n "$log" ]; then
    log_file=$log start tocsinel-log "$tocsinel" "$caption" "$settings"
    stop
    truncate -s "$log_size" "$log" # as made, should a snapshot have been added
    echo "$(ms "$elapsed_us") $(ms "$empty_us")" >>"$work/startup-log"
  fi
  start minimal "$minimal" "Minimal Window"
  echo "$(ms "$empty_us") $(ms "$elapsed_us")" >>"$work/startup"
  stop
done
echo "start-up to window shown (ms): tocsinel vs the minimal window (startup), and with a log vs none:"
pair_figure startup "$work/startup" ms >"$work/startup-figures"
if [ -n "$log" ]; then
  pair_figure "startup_log_$(lines_label "$log_lines")" "$work/startup-log" ms \
    >>"$work/startup-figures"
fi
grep -v '^figure ' "$work/startup-figures"

echo "idle with the window open, over ${idle_seconds} s:"
: >"$work/idle.txt"
idle tocsinel "$tocsinel" "$caption" "$settings"
idle minimal "$minimal" "Minimal Window"
# The toolkit's own floor for a countdown: a bare window whose one label changes every second.
idle ticking "$minimal" "Minimal Window" "" --ticking-label
# In the notification area, the monitor's usual state: started with /auto beside a tray (trayer),
# against a hidden bare window whose label changes every second, the least a program costs that
# wakes once a second.
if command -v trayer >/dev/null; then
  echo "idle in the notification area, over ${idle_seconds} s:"
  trayer --edge bottom --SetDockType true >"$work/trayer.log" 2>&1 &
  tray=$!
  sleep 1
  start_with=start_hidden idle tray "$tocsinel" "$caption" "$settings" /auto
  start_with=start_hidden idle hidden "$minimal" "Minimal Window" "" --ticking-label --hidden
  kill "$tray" 2>/dev/null || true
  wait "$tray" 2>/dev/null || true
else
  echo "(trayer is not installed: no figures in the notification area)"
fi
grep -h '^figure ' "$work/startup-figures" "$work/idle.txt"
