# Sourced by the benchmark scripts that time a program against its peer in alternation.

bench_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# wall_seconds COMMAND...: runs COMMAND, its output dropped and its exit status ignored (a
# check that finds trouble exits non-zero), and prints its wall time in seconds.
wall_seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))e-6"
}

# pair_figure NAME FILE [UNIT]: the medians of the "PROGRAM PEER" lines in FILE, their ratio and
# its spread, as a readable line and a "figure" line (bench/lib/pairs.py).
pair_figure() {
  python3 "$bench_lib/pairs.py" "$@"
}

# make_log LINES FILE: a log.txt of LINES lines in the program's own line form.
make_log() {
  python3 "$bench_lib/make-log.py" "$@"
}

# lines_label LINES: a line count for a figure's name, 5m for 5,000,000 and 250k for 250,000.
lines_label() {
  if (($1 % 1000000 == 0)); then echo "$(($1 / 1000000))m"
  elif (($1 % 1000 == 0)); then echo "$(($1 / 1000))k"
  else echo "$1"; fi
}

# in_own_network_namespace SCRIPT ARGS...: runs the calling script again inside a network
# namespace of its own with only the loopback interface, up, so that nothing it starts can
# reach another host; returns when already inside. Needs root.
in_own_network_namespace() {
  if [ -z "${BENCH_OWN_NETNS:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "needs root (a network namespace of its own)" >&2; exit 1; }
    exec unshare -n env BENCH_OWN_NETNS=1 bash "$@"
  fi
  ip link set lo up
}
