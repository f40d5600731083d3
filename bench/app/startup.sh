#!/usr/bin/env bash
# Measures (it checks nothing) the monitor's start-up and idle cost:
#  1. start-up to window shown, for the monitor and for a minimal Qt window program built
#     the same way (bench_minimal_window): several runs each, both medians and their ratio;
#  2. idle behaviour with the window open (also for the minimal window with one label that
#     changes every second, the least a shown countdown costs), and hidden in the notification
#     area when trayer is installed (against the minimal window hidden with its ticking label):
#     wake-ups per second (context switches of all threads, and of the main thread, over
#     IDLE_SECONDS, from /proc/<pid>/task/*/status), processor time per minute and resident
#     memory.
# The monitor watches 20 loopback hosts (no check falls due while it is measured) and keeps
# its maker's service on a closed loopback port. The last lines, "figure NAME VALUE", are
# for bench/perf-table.sh.
# Each monitor run uses a fresh copy in a fresh folder, so no settings file or logs folder
# is left behind in the build folder. It runs on a virtual X server of its own.
#
# Usage: bench/app/startup.sh [TOCSINEL [MINIMAL_WINDOW]]
#   defaults: build/tocsinel and build/bench/app/bench_minimal_window
#   environment: RUNS (default 9), IDLE_SECONDS (default 10), USE_DISPLAY=1 to measure on
#   the current display instead
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
tocsinel=${1:-$root/build/tocsinel}
minimal=${2:-$root/build/bench/app/bench_minimal_window}
runs=${RUNS:-9}
idle_seconds=${IDLE_SECONDS:-10}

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
start() {
  local folder=$work/$1-$RANDOM$RANDOM
  mkdir -p "$folder"
  cp "$2" "$folder/program"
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

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

status_value() {
  awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}


threads() {
  ls /proc/"$1"/task | wc -l
}

# The context switches of the main thread.
main_switches() {
  awk '$1 ~ /ctxt_switches:$/ { s += $2 } END { print s + 0 }' "/proc/$1/task/$1/status"
}

# Per thread: its id, its context switches and its processor time in ns (schedstat). Threads
# that end or start in between are left out of the differences, so a pooled thread that
# ends cannot make a count go backwards.
thread_counters() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '$1 ~ /ctxt_switches:$/ { s += $2 } END { printf "%s %d ", tid, s }' \
      "$task/status" 2>/dev/null && awk '{ print $1 }' "$task/schedstat" 2>/dev/null
  done | awk 'NF == 3'
}

# delta BEFORE AFTER: "switches cpu_ns" summed over the threads in both.
delta() {
  awk 'NR == FNR { s[$1] = $2; c[$1] = $3; next }
       ($1 in s) { ds += $2 - s[$1]; dc += $3 - c[$1] } END { printf "%d %d\n", ds, dc }' "$1" "$2"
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

# idle NAME PROGRAM CAPTION [SETTINGS [ARGUMENTS...]]: prints wake-ups per second, processor time per minute
# and resident memory, and the figures NAME_rss_kib, NAME_cpu_ms_per_min, NAME_main_wakeups.
idle() {
  "${start_with:-start}" "$1" "$2" "$3" "${4:-}" "${@:5}"
  sleep 2 # let the start-up settle
  local m0 m1 all cpu
  thread_counters "$pid" >"$work/before"
  m0=$(main_switches "$pid")
  sleep "$idle_seconds"
  thread_counters "$pid" >"$work/after"
  m1=$(main_switches "$pid")
  read -r all cpu < <(delta "$work/before" "$work/after")
  local rss count
  rss=$(status_value "$pid" VmRSS)
  count=$(threads "$pid")
  stop
  awk -v a="$all" -v m=$((m1 - m0)) -v c="$cpu" -v s="$idle_seconds" -v r="$rss" -v name="$1" \
    -v t="$count" 'BEGIN {
    cpu = c / 1e6 * 60 / s
    printf "%-8s wake-ups: %.1f/s (context switches of its %d threads; main thread %.1f/s), processor time: %.1f ms per minute, resident memory: %.1f MiB\n", name, a / s, t, m / s, cpu, r / 1024
    printf "figure %s_rss_kib %d\nfigure %s_cpu_ms_per_min %.2f\nfigure %s_main_wakeups %.2f\nfigure %s_all_wakeups %.2f\n", name, r, name, cpu, name, m / s, name, a / s }' >>"$work/idle.txt"
  grep -v '^figure ' "$work/idle.txt" | tail -1
}

# 20 loopback hosts; the maker's service on a closed loopback port.
hosts=$(seq -s ';' -f '127.0.0.%g' 1 20)
settings="\xEF\xBB\xBF[Settings]\r\nPing Devices=$hosts\r\nService Host=127.0.0.1:9\r\n"

caption='ZUNBRIK - Tocsinel'
tocsinel_times=()
minimal_times=()
# Alternate the two programs so that a busy machine slows both alike.
for _ in $(seq "$runs"); do
  start tocsinel "$tocsinel" "$caption" "$settings"
  tocsinel_times+=("$elapsed_us")
  stop
  start minimal "$minimal" "Minimal Window"
  minimal_times+=("$elapsed_us")
  stop
done
t_med=$(printf '%s\n' "${tocsinel_times[@]}" | median)
m_med=$(printf '%s\n' "${minimal_times[@]}" | median)
echo "start-up to window shown, median of $runs runs:"
awk -v t="$t_med" -v m="$m_med" 'BEGIN {
  printf "  tocsinel %.1f ms, minimal window %.1f ms, ratio %.2f (goal: within 1.2)\n", t / 1000, m / 1000, t / m }'
echo "  tocsinel runs (ms): $(printf '%s\n' "${tocsinel_times[@]}" | awk '{ printf "%.1f ", $1 / 1000 }')"
echo "  minimal runs (ms):  $(printf '%s\n' "${minimal_times[@]}" | awk '{ printf "%.1f ", $1 / 1000 }')"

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
echo "figure startup_ratio $(awk -v t="$t_med" -v m="$m_med" 'BEGIN { printf "%.3f", t / m }')"
echo "figure tocsinel_startup_ms $(awk -v t="$t_med" 'BEGIN { printf "%.1f", t / 1000 }')"
echo "figure minimal_startup_ms $(awk -v m="$m_med" 'BEGIN { printf "%.1f", m / 1000 }')"
grep '^figure ' "$work/idle.txt"
