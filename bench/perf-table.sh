#!/usr/bin/env bash
# Prints every figure of the performance table, each measured in this one run as a ratio or a
# cost next to its goal. It builds nothing: give it a build folder made with the benchmarks on
# (a Release or RelWithDebInfo build), e.g.
#   cmake --build build --target tocsinel tocsineld tocsinel_sound bench_minimal_window \
#     bench_window_check bench_logsnapshot bench_icmp_layer bench_sweep
#   bench/perf-table.sh build
# Needs root (ICMP echo on loopback, network namespaces), Xvfb, xvfb-run and xdotool; trayer for
# the figures in the notification area; fping for the all-at-once ping check's figures, fping and
# nmap for the discovery sweep's. Environment: RUNS (start-ups per program, default 9), IDLE_SECONDS
# (default 60). Every peer is on loopback.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/perf-table.sh BUILD_DIR}
build=$(cd "$build" && pwd)
export RUNS=${RUNS:-9} IDLE_SECONDS=${IDLE_SECONDS:-60}

programs=(tocsinel bench/app/bench_minimal_window bench/app/bench_window_check
  bench/console/bench_logsnapshot bench/monitor/bench_icmp_layer bench/discovery/bench_sweep)
for program in "${programs[@]}"; do
  [ -x "$build/$program" ] || { echo "not built: $build/$program" >&2; exit 1; }
done
for tool in xvfb-run Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/perf-table.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Google Benchmark counters as "figure NAME VALUE" lines, from its JSON report.
counters() {
  python3 - "$1" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    for key, value in b.items():
        if isinstance(value, float) and key not in ("real_time", "cpu_time"):
            print("figure %s.%s %s" % (b["name"].split("/")[0], key, value))
PY
}

step() { echo "== $*" >&2; }

step "start-up and idle: the real window against a bare Qt Widgets window"
bash "$root/bench/app/startup.sh" "$build/tocsinel" "$build/bench/app/bench_minimal_window" \
  | tee "$work/startup.txt" >&2

step "the log: start-up and memory with a 1,000,000-line log against an empty one"
"$build/bench/console/bench_logsnapshot" --benchmark_filter='^$' | tee "$work/log.txt" >&2

step "the real window against the core (ping check, air-conditioner check)"
xvfb-run -a "$build/bench/app/bench_window_check" --benchmark_out="$work/window.json" \
  --benchmark_out_format=json >&2
counters "$work/window.json" >"$work/figures.txt"

step "the ICMP layer per host against a bare echo loop"
"$build/bench/monitor/bench_icmp_layer" --benchmark_filter=BM_IcmpLayerPerHost \
  --benchmark_out="$work/icmp.json" --benchmark_out_format=json >&2
counters "$work/icmp.json" >>"$work/figures.txt"

step "the all-at-once ping check against fping on the same hosts (network namespaces)"
if [ -x "$build/tocsineld" ] && command -v fping >/dev/null; then
  bash "$root/bench/monitor/ping-vs-fping.sh" "$build" | tee "$work/fping.txt" >&2
  grep '^figure ' "$work/fping.txt" >>"$work/figures.txt"
else
  echo "skipped: tocsineld not built or fping not installed" >&2
fi
step "the discovery sweep against fping (a quiet /24) and nmap (an answering /24)"
"$build/bench/discovery/bench_sweep" --benchmark_out="$work/sweep.json" \
  --benchmark_out_format=json >&2 || true
[ -s "$work/sweep.json" ] && counters "$work/sweep.json" >>"$work/figures.txt"

grep '^figure ' "$work/startup.txt" >>"$work/figures.txt"
sed -nE 's/^  load time: +([0-9.]+) ms vs +([0-9.]+) ms.*/figure log_load_ratio \1 \2/p;
  s/^  peak resident memory: +([0-9.]+) MiB vs +([0-9.]+) MiB.*/figure log_memory_ratio \1 \2/p;
  s/^memory over .*resident ([0-9.]+) MiB -> ([0-9.]+) MiB.*/figure log_growth_ratio \2 \1/p' \
  "$work/log.txt" >>"$work/figures.txt"

python3 - "$work/figures.txt" <<'PY'
import sys
f = {}
for line in open(sys.argv[1]):
    _, name, *values = line.split()
    f[name] = [float(v) for v in values]

def get(name, i=0):
    return f[name][i] if name in f and len(f[name]) > i else None

def ratio(a, b):
    return a / b if a is not None and b else None

rows = []
def row(measure, value, unit, detail, goal_text, ok):
    shown = "n/a" if value is None else ("%.2f%s" % (value, unit))
    verdict = "n/a" if value is None else ("met" if ok(value) else "MISSED")
    rows.append((measure, shown, detail, goal_text, verdict))

rss = ratio(get("tocsinel_rss_kib"), get("minimal_rss_kib"))
row("resident memory idle, 20 hosts, empty log", rss, "x",
    "%.1f vs %.1f MiB bare window" % (get("tocsinel_rss_kib") / 1024, get("minimal_rss_kib") / 1024)
    if rss else "", "<= 1.15x a bare window", lambda v: v <= 1.15)
load = ratio(get("log_load_ratio"), get("log_load_ratio", 1))
row("start-up with a 1,000,000-line log vs empty", load, "x",
    "%.3f vs %.3f ms" % tuple(f["log_load_ratio"]) if load else "", "<= 1.1x", lambda v: v <= 1.1)
mem = ratio(get("log_memory_ratio"), get("log_memory_ratio", 1))
row("memory with a 1,000,000-line log vs empty", mem, "x",
    "%.1f vs %.1f MiB" % tuple(f["log_memory_ratio"]) if mem else "", "<= 1.1x", lambda v: v <= 1.1)
growth = ratio(get("log_growth_ratio"), get("log_growth_ratio", 1))
row("memory growth while running (20,000 snapshots)", growth, "x",
    "%.1f -> %.1f MiB" % (f["log_growth_ratio"][1], f["log_growth_ratio"][0]) if growth else "",
    "flat (<= 1.02x)", lambda v: v <= 1.02)
cpu = get("tocsinel_cpu_ms_per_min")
row("CPU while idle between checks", cpu, " ms/min",
    "bare window %.1f ms/min; a bare window's label ticking each second %.1f ms/min" % (
        get("minimal_cpu_ms_per_min"), get("ticking_cpu_ms_per_min") or 0.0)
    if cpu is not None else "",
    "< 10 ms per minute", lambda v: v < 10)
wake = get("tocsinel_main_wakeups")
row("wake-ups while idle (main thread)", wake, "/s",
    "all threads %.1f/s; bare window %.1f/s" % (get("tocsinel_all_wakeups"),
                                                get("minimal_all_wakeups"))
    if wake is not None else "", "one a second (<= 1.5/s)", lambda v: v <= 1.5)
tray_cpu = get("tray_cpu_ms_per_min")
row("CPU while idle in the notification area", tray_cpu, " ms/min",
    "a hidden bare window waking each second %.1f ms/min" % get("hidden_cpu_ms_per_min")
    if tray_cpu is not None else "trayer not installed", "< 10 ms per minute", lambda v: v < 10)
tray_wake = get("tray_main_wakeups")
row("wake-ups while idle in the notification area (main thread)", tray_wake, "/s",
    "all threads %.1f/s" % get("tray_all_wakeups") if tray_wake is not None else "",
    "one a second (<= 1.5/s)", lambda v: v <= 1.5)
ping = get("BM_PingCheck200HostsWindowVsCore.window_vs_core")
row("real window vs core, ping check of 200 loopback hosts", ping, "x",
    "%.1f vs %.1f ms" % (get("BM_PingCheck200HostsWindowVsCore.window_ms"),
                         get("BM_PingCheck200HostsWindowVsCore.core_ms")) if ping else "",
    "<= 1.3x", lambda v: v <= 1.3)
unit = get("BM_AirConditionerCheck20UnitsWindow.beyond_peer_ms")
row("cost per unit beyond the server's answer, real window", unit, " ms",
    "%.2f ms per unit, of which the two GETs %.2f ms; core %.2f ms beyond" % (
        get("BM_AirConditionerCheck20UnitsWindow.window_per_unit_ms"),
        get("BM_AirConditionerCheck20UnitsWindow.two_gets_per_unit_ms"),
        get("BM_AirConditionerCheck20UnitsWindow.core_beyond_peer_ms")) if unit is not None else "",
    "<= 1 ms", lambda v: v <= 1)
icmp = get("BM_IcmpLayerPerHost.layer_us")
row("cost per host in the ICMP layer", icmp, " us",
    "beyond a bare echo of %.1f us" % get("BM_IcmpLayerPerHost.bare_echo_us")
    if icmp is not None else "", "<= 15 us", lambda v: v <= 15)
for name, what, goal in (("silent", "250 silent hosts", 1.1),
                         ("answering", "250 answering hosts", 1.0),
                         ("mixed", "1000 hosts, every other one silent", 1.1)):
    key = "ping_vs_fping_" + name
    value = ratio(get(key), get(key, 1))
    row("all-at-once ping check vs fping -c1 -i1 -t1000, " + what, value, "x",
        "%.3f vs %.3f s (pairs %.2f-%.2fx)" % tuple(f[key]) if value else "fping not installed",
        "<= %.1fx" % goal, lambda v, goal=goal: v <= goal)
for name, what, goal in (("BM_QuietSubnetSweepVsFping", "fping -g -r0 -t100 -i1, a quiet /24", 1.5),
                         ("BM_AnsweringSubnetSweepVsNmap", "nmap -sn -PE --send-ip, an answering /24", 1.0)):
    sweep = get(name + ".ratio")
    row("discovery sweep vs " + what, sweep, "x",
        "%.0f vs %.0f ms (spread %.0f / %.0f ms)" % (
            get(name + ".sweep_ms"), get(name + ".peer_ms"), get(name + ".sweep_spread_ms"),
            get(name + ".peer_spread_ms")) if sweep else "fping or nmap not installed",
        "<= %.1fx" % goal, lambda v, goal=goal: v <= goal)
start = get("startup_ratio")
row("start-up to window shown vs a bare window", start, "x",
    "%.1f vs %.1f ms" % (get("tocsinel_startup_ms"), get("minimal_startup_ms")) if start else "",
    "<= 1.2x", lambda v: v <= 1.2)

print()
print("| Measure | Measured | Detail | Goal | |")
print("|---|---|---|---|---|")
for r in rows:
    print("| %s | %s | %s | %s | %s |" % r)
PY
