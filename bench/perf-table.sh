#!/usr/bin/env bash
# Prints every figure of the performance table, each measured in this one run as a ratio or a
# cost next to its goal. It builds nothing: give it a build folder made with the benchmarks on
# (a Release or RelWithDebInfo build), e.g.
#   cmake --build build --target tocsinel tocsineld tocsinel_sound tocsinel_history_window \
#     bench_minimal_window bench_window_check bench_logsnapshot bench_icmp_layer bench_sweep \
#     bench_history
#   bench/perf-table.sh build
# Needs root (ICMP echo on loopback, network namespaces), python3, iproute2 (ip), util-linux
# (unshare), Xvfb, xvfb-run and xdotool; trayer for the figures in the notification area; fping
# for the all-at-once ping check's figures, fping and nmap for the discovery sweep's.
# Environment: RUNS (start-ups per program and runs of each comparison, default 9; the --once
# comparison with a long log makes ONCE_RUNS pairs, default 15), IDLE_SECONDS (default 60),
# LOG_LINES (the long log, default 5,000,000 lines). Every peer is on loopback or in network
# namespaces of the benchmarks' own.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/perf-table.sh BUILD_DIR}
build=$(cd "$build" && pwd)
export RUNS=${RUNS:-9} IDLE_SECONDS=${IDLE_SECONDS:-60} LOG_LINES=${LOG_LINES:-5000000}

programs=(tocsinel tocsineld bench/app/bench_minimal_window bench/app/bench_window_check
  bench/console/bench_logsnapshot bench/monitor/bench_icmp_layer bench/discovery/bench_sweep
  bench/history/bench_history)
for program in "${programs[@]}"; do
  [ -x "$build/$program" ] || { echo "not built: $build/$program" >&2; exit 1; }
done
for tool in xvfb-run Xvfb xdotool python3 ip unshare; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/perf-table.XXXXXX")
trap 'rm -rf "$work"' EXIT
: >"$work/figures.txt"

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

step "start-up and idle: the real window against a bare Qt Widgets window, and with a long log"
bash "$root/bench/app/startup.sh" "$build/tocsinel" "$build/bench/app/bench_minimal_window" \
  | tee "$work/startup.txt" >&2

step "one check of the service (--once) with a long log against an empty one"
RUNS=${ONCE_RUNS:-15} bash "$root/bench/daemon/once-log.sh" "$build" | tee "$work/once.txt" >&2
grep '^figure ' "$work/once.txt" >>"$work/figures.txt"

step "the log: start-up and memory with a 1,000,000-line log against an empty one"
"$build/bench/console/bench_logsnapshot" --benchmark_filter='^$' | tee "$work/log.txt" >&2

step "the real window against the core (ping check, air-conditioner check)"
xvfb-run -a "$build/bench/app/bench_window_check" --benchmark_out="$work/window.json" \
  --benchmark_out_format=json >&2
counters "$work/window.json" >>"$work/figures.txt"

step "the ICMP layer per host against a bare echo loop"
"$build/bench/monitor/bench_icmp_layer" --benchmark_filter=BM_IcmpLayerPerHost \
  --benchmark_out="$work/icmp.json" --benchmark_out_format=json >&2
counters "$work/icmp.json" >>"$work/figures.txt"

step "the all-at-once ping check against fping on the same hosts (network namespaces)"
if command -v fping >/dev/null; then
  bash "$root/bench/monitor/ping-vs-fping.sh" "$build" | tee "$work/fping.txt" >&2
  grep '^figure ' "$work/fping.txt" >>"$work/figures.txt"
else
  echo "skipped: fping is not installed" >&2
fi
step "the discovery sweep against fping (a quiet /24) and nmap (an answering /24)"
"$build/bench/discovery/bench_sweep" --benchmark_out="$work/sweep.json" \
  --benchmark_out_format=json >&2 || true
[ -s "$work/sweep.json" ] && counters "$work/sweep.json" >>"$work/figures.txt"

step "pruning three years of history while checks go on"
"$build/bench/history/bench_history" --benchmark_filter=BM_PruneYearsWhileChecking \
  --benchmark_out="$work/prune.json" --benchmark_out_format=json >&2
counters "$work/prune.json" >>"$work/figures.txt"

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

def named(prefix):
    """The one figure whose name begins with prefix (its rest names the log's size)."""
    return next((n for n in sorted(f) if n.startswith(prefix)), prefix)

rows = []
def row(measure, value, unit, detail, goal_text, ok):
    shown = "n/a" if value is None else ("%.2f%s" % (value, unit))
    verdict = "n/a" if value is None else ("met" if ok(value) else "MISSED")
    rows.append((measure, shown, detail, goal_text, verdict))

# An interleaved comparison (bench/lib/pairs.py): the ratio of the medians, both medians and the
# spread of the ratio over the single pairs.
def pair_row(measure, key, unit, goal, missing="", scale=1):
    value = ratio(get(key), get(key, 1))
    detail = missing
    if value is not None:
        a, b, low, high = f[key]
        detail = "%.3g vs %.3g %s (single pairs %.2f-%.2fx)" % (a * scale, b * scale, unit, low,
                                                                 high)
    row(measure, value, "x", detail, "<= %.1fx" % goal, lambda v: v <= goal)

def long_log(key):
    size = key.rsplit("_", 1)[-1]
    if not size[:-1].isdigit():
        return "a long log"
    return "a %s-line log" % size.replace("m", ",000,000").replace("k", ",000")

rss = ratio(get("tocsinel_rss_kib"), get("minimal_rss_kib"))
row("resident memory idle, 20 hosts, empty log", rss, "x",
    "%.1f vs %.1f MiB bare window" % (get("tocsinel_rss_kib") / 1024, get("minimal_rss_kib") / 1024)
    if rss else "", "<= 1.15x a bare window", lambda v: v <= 1.15)
key = named("startup_log_")
pair_row("window start-up with %s vs an empty one" % long_log(key), key, "ms", 1.1)
key = named("once_log_")
pair_row("tocsineld --once with %s vs an empty one" % long_log(key), key, "ms", 1.1,
         scale=1000)
load = ratio(get("log_load_ratio"), get("log_load_ratio", 1))
row("log load with a 1,000,000-line log vs empty (in-process)", load, "x",
    "%.3f vs %.3f ms" % tuple(f["log_load_ratio"]) if load else "", "<= 1.1x", lambda v: v <= 1.1)
mem = ratio(get("log_memory_ratio"), get("log_memory_ratio", 1))
row("memory with a 1,000,000-line log vs empty", mem, "x",
    "%.1f vs %.1f MiB" % tuple(f["log_memory_ratio"]) if mem else "", "<= 1.1x", lambda v: v <= 1.1)
growth = ratio(get("log_growth_ratio"), get("log_growth_ratio", 1))
row("memory growth while running (20,000 snapshots)", growth, "x",
    "%.1f -> %.1f MiB" % (f["log_growth_ratio"][1], f["log_growth_ratio"][0]) if growth else "",
    "flat (<= 1.02x)", lambda v: v <= 1.02)
cpu = ratio(get("tocsinel_cpu_ms_per_min"), get("ticking_cpu_ms_per_min"))
row("CPU while idle between checks, window shown", cpu, "x",
    "%.1f vs %.1f ms per minute; a bare window with no timer %.1f" % (
        get("tocsinel_cpu_ms_per_min"), get("ticking_cpu_ms_per_min"),
        get("minimal_cpu_ms_per_min")) if cpu is not None else "",
    "<= a bare window whose label ticks each second (1.0x)", lambda v: v <= 1.0)
wake = get("tocsinel_main_wakeups_per_min")
row("wake-ups while idle, window shown (main thread)", wake, " /min",
    "all threads %.0f/min; the ticking bare window %.0f/min (all threads %.0f)" % (
        get("tocsinel_all_wakeups_per_min"), get("ticking_main_wakeups_per_min"),
        get("ticking_all_wakeups_per_min")) if wake is not None else "",
    "<= the ticking bare window's", lambda v: v <= (get("ticking_main_wakeups_per_min") or 0))
tray_cpu = get("tray_cpu_ms_per_min")
row("CPU while idle in the notification area", tray_cpu, " ms/min",
    "a hidden bare window waking each second %.1f ms/min" % get("hidden_cpu_ms_per_min")
    if tray_cpu is not None else "trayer not installed", "< 3 ms per minute", lambda v: v < 3)
tray_wake = get("tray_main_wakeups_per_min")
row("wake-ups while idle in the notification area (main thread, no check due)", tray_wake,
    " /min", "all threads %.1f/min; a hidden bare window waking each second %.0f/min" % (
        get("tray_all_wakeups_per_min"), get("hidden_main_wakeups_per_min"))
    if tray_wake is not None else "", "at most one per minute", lambda v: v <= 1)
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
    pair_row("all-at-once ping check vs fping -c1 -i1 -t1000, " + what, "ping_vs_fping_" + name,
             "s", goal, "fping not installed")
    key = "ping_vs_fping_%s_process" % name
    if ratio(get(key), get(key, 1)):
        row("  the same, the whole tocsineld --once process (start-up and writes too)",
            ratio(get(key), get(key, 1)), "x", "%.3g vs %.3g s (single pairs %.2f-%.2fx)" %
            tuple(f[key]), "(for comparison)", lambda v: True)
for name, what, goal in (("BM_QuietSubnetSweepVsFping", "fping -g -r0 -t100 -i1, a quiet /24", 1.5),
                         ("BM_AnsweringSubnetSweepVsNmap", "nmap -sn -PE --send-ip, an answering /24", 1.0)):
    sweep = get(name + ".ratio")
    row("discovery sweep vs " + what, sweep, "x",
        "%.0f vs %.0f ms (spread %.0f / %.0f ms)" % (
            get(name + ".sweep_ms"), get(name + ".peer_ms"), get(name + ".sweep_spread_ms"),
            get(name + ".peer_spread_ms")) if sweep else "fping or nmap not installed",
        "<= %.1fx" % goal, lambda v, goal=goal: v <= goal)
prune = "BM_PruneYearsWhileChecking."
batches = get(prune + "batches")
prune_detail = ("%.0f batches, %.2f million rows, %.0f checks written meanwhile" % (
    batches, get(prune + "rows_pruned") / 1e6, get(prune + "checks_meanwhile"))
    if batches is not None else "")
row("pruning three years of history: the journal's largest size", get(prune + "wal_peak_mib"),
    " MiB", prune_detail, "a few MiB (<= 8 MiB)", lambda v: v <= 8)
row("pruning three years of history: the longest a check waited", get(prune + "check_delay_max_ms"),
    " ms", "largest batch %.1f ms" % get(prune + "largest_batch_ms") if batches is not None else "",
    "<= 100 ms", lambda v: v <= 100)
pair_row("start-up to window shown vs a bare window", "startup", "ms", 1.2)

print()
print("| Measure | Measured | Detail | Goal | |")
print("|---|---|---|---|---|")
for r in rows:
    print("| %s | %s | %s | %s | %s |" % r)
PY
