#!/usr/bin/env bash
# The all-at-once ping check against fping on the same hosts: the service's single check
# (tocsineld --once, "Parallel Ping=1", "Ping Interval (ms)=1", one attempt, time-out 1 s)
# and `fping -c1 -i1 -t1000`, run interleaved, each from its start to its exit. Three host
# sets: 250 silent hosts, 250 answering hosts, and 1000 hosts of which every other one is
# silent. The hosts are addresses in network namespaces that the script makes and removes
# (one that answers, one that ignores echo requests), reached over veth pairs from a third
# namespace where both programs run; nothing leaves them.
#
#   bench/monitor/ping-vs-fping.sh BUILD_DIR
#
# Needs root, fping and iproute2. RUNS (default 7) runs per program and host set. Prints
# "figure NAME PROGRAM_S FPING_S" lines (medians) for bench/perf-table.sh and a table with
# the ratio's median and spread (the least and the largest ratio of one interleaved pair).
set -euo pipefail

build=${1:?usage: bench/monitor/ping-vs-fping.sh BUILD_DIR}
build=$(cd "$build" && pwd)
runs=${RUNS:-7}
daemon=$build/tocsineld
[ -x "$daemon" ] || { echo "not built: $daemon" >&2; exit 1; }
command -v fping >/dev/null || { echo "fping is not installed (scripts/setup.sh test)" >&2; exit 1; }
command -v ip >/dev/null || { echo "iproute2 is not installed" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }

prefix=tpfb$$-
sender=${prefix}send silent=${prefix}silent answering=${prefix}answer
work=$(mktemp -d "${TMPDIR:-/tmp}/ping-vs-fping.XXXXXX")
cleanup() {
  for ns in "$sender" "$silent" "$answering"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# 198.18.0.0/15 is for benchmarks: the silent hosts are 198.18.16.0/20, the answering ones
# 198.18.32.0/20, each behind a veth pair of its own.
for ns in "$sender" "$silent" "$answering"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
ip netns exec "$silent" sysctl -qw net.ipv4.icmp_echo_ignore_all=1
# No rate limit on the answers: fping and the program must see every one.
ip netns exec "$answering" sysctl -qw net.ipv4.icmp_ratelimit=0
ip netns exec "$sender" sysctl -qw net.ipv4.icmp_ratelimit=0
ip link add vs0 netns "$sender" type veth peer name vs1 netns "$silent"
ip link add va0 netns "$sender" type veth peer name va1 netns "$answering"
ip -n "$sender" addr add 198.18.16.1/20 dev vs0
ip -n "$sender" addr add 198.18.32.1/20 dev va0
for link in vs0 va0; do ip -n "$sender" link set "$link" up; done
ip -n "$silent" link set vs1 up
ip -n "$answering" link set va1 up

# HOSTS addresses of a /20 from its .2 on.
addresses() { # NET3 COUNT
  python3 - "$1" "$2" <<'PY'
import sys
base, count = int(sys.argv[1]), int(sys.argv[2])
for i in range(count):
    n = i + 2
    print("198.18.%d.%d" % (base + n // 256, n % 256))
PY
}
addresses 16 1000 >"$work/silent.txt"
addresses 32 1000 >"$work/answering.txt"
sed 's/^/addr add /; s/$/\/20 dev vs1/' "$work/silent.txt" | ip -n "$silent" -batch -
sed 's/^/addr add /; s/$/\/20 dev va1/' "$work/answering.txt" | ip -n "$answering" -batch -
# Neighbours known in advance, as on a LAN that is in use: the first echo of each host is then
# not held back by address resolution, for either program.
ip netns exec "$answering" sh -c 'cat /sys/class/net/va1/address' >"$work/answering.mac"
ip netns exec "$silent" sh -c 'cat /sys/class/net/vs1/address' >"$work/silent.mac"
{
  sed "s/^/neigh replace /; s/\$/ lladdr $(cat "$work/silent.mac") dev vs0 nud permanent/" \
    "$work/silent.txt"
  sed "s/^/neigh replace /; s/\$/ lladdr $(cat "$work/answering.mac") dev va0 nud permanent/" \
    "$work/answering.txt"
} | ip -n "$sender" -batch -

head -n 250 "$work/silent.txt" >"$work/set-silent"
head -n 250 "$work/answering.txt" >"$work/set-answering"
paste -d '\n' <(head -n 500 "$work/answering.txt") <(head -n 500 "$work/silent.txt") \
  >"$work/set-mixed"

# A settings file for the service that pings the hosts of a set and nothing else.
settings() { # SET FILE
  {
    printf '\xEF\xBB\xBF[Settings]\r\n'
    printf 'AC Devices=\r\nPing Devices=%s\r\n' "$(paste -sd ';' "$1")"
    printf 'Timeout=1\r\nRetry=1\r\nWait=1\r\nAlarm Script=\r\nDial=False\r\nPlay=False\r\n'
    printf 'Mobile=False\r\nRestart=False\r\nParallel Ping=1\r\nPing Interval (ms)=1\r\n'
  } >"$2"
}

seconds() { # COMMAND...: the wall time of one run, in seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))e-6"
}

for set in silent answering mixed; do
  settings "$work/set-$set" "$work/$set.ini"
  mkdir -p "$work/data-$set"
  mapfile -t hosts <"$work/set-$set"
  : >"$work/times-$set"
  # One run of each first, unmeasured: caches, the history file.
  ip netns exec "$sender" "$daemon" --once --data-dir "$work/data-$set" \
    --config "$work/$set.ini" >/dev/null 2>&1 || true
  for ((run = 0; run < runs; run++)); do
    program=$(seconds ip netns exec "$sender" "$daemon" --once --data-dir "$work/data-$set" \
      --config "$work/$set.ini")
    peer=$(seconds ip netns exec "$sender" fping -q -c1 -i1 -t1000 "${hosts[@]}")
    echo "$program $peer" >>"$work/times-$set"
  done
done

python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
goals = {"silent": ("250 silent hosts", 1.1), "answering": ("250 answering hosts", 1.0),
         "mixed": ("1000 hosts, every other one silent", 1.1)}
rows = []
for name, (what, goal) in goals.items():
    pairs = [tuple(float(v) for v in line.split()) for line in open("%s/times-%s" % (work, name))]
    program = statistics.median(p for p, _ in pairs)
    peer = statistics.median(f for _, f in pairs)
    ratios = sorted(p / f for p, f in pairs)
    print("figure ping_vs_fping_%s %.4f %.4f %.4f %.4f" % (name, program, peer, ratios[0],
                                                             ratios[-1]))
    rows.append((what, program, peer, program / peer, ratios[0], ratios[-1], goal))
print()
print("| Hosts | tocsineld --once | fping -c1 -i1 -t1000 | Ratio (spread) | Goal |")
print("|---|---|---|---|---|")
for what, program, peer, ratio, low, high, goal in rows:
    print("| %s | %.3f s | %.3f s | %.2fx (%.2f-%.2f) | <= %.1fx %s |" % (
        what, program, peer, ratio, low, high, goal, "met" if ratio <= goal else "MISSED"))
PY
