#!/usr/bin/env bash
# The all-at-once ping check against fping on the same hosts: the service's single check
# (tocsineld --once, "Parallel Ping=1", "Ping Interval (ms)=1", one attempt, time-out 1 s)
# and `fping -c1 -i1 -t1000`, run interleaved: the check from its start to its end (the "time"
# of its perfdata) and, apart, the whole process with its start-up and its writes, each against
# fping from its start to its exit. Three host
# sets: 250 silent hosts, 250 answering hosts, and 1000 hosts of which every other one is
# silent. The hosts are addresses in network namespaces that the script makes and removes
# (one that answers, one that ignores echo requests), reached over veth pairs from a third
# namespace where both programs run; nothing leaves them.
#
#   bench/monitor/ping-vs-fping.sh BUILD_DIR
#
# Needs root, fping and iproute2. RUNS (default 7) runs per program and host set. Prints
# "figure ping_vs_fping_SET[_process] PROGRAM_S FPING_S LEAST_RATIO LARGEST_RATIO" lines (the
# medians, and the spread of the ratio over the single interleaved pairs) for
# bench/perf-table.sh.
set -euo pipefail

# shellcheck source=../lib/interleave.sh
source "$(dirname "$0")/../lib/interleave.sh"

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

for set in silent answering mixed; do
  settings "$work/set-$set" "$work/$set.ini"
  mkdir -p "$work/data-$set"
  mapfile -t hosts <"$work/set-$set"
  : >"$work/times-$set"
  # One run first, unmeasured (caches, the history file); silent hosts make it CRITICAL (2),
  # but UNKNOWN (3) means it did not ping at all.
  status=0
  ip netns exec "$sender" "$daemon" --once --data-dir "$work/data-$set" \
    --config "$work/$set.ini" >"$work/first.txt" 2>&1 || status=$?
  if ((status > 2)); then
    echo "tocsineld --once could not check the $set hosts (exit status $status):" >&2
    cat "$work/first.txt" >&2
    exit 1
  fi
  : >"$work/process-$set"
  for ((run = 0; run < runs; run++)); do
    start=$(date +%s%N)
    ip netns exec "$sender" "$daemon" --once --data-dir "$work/data-$set" \
      --config "$work/$set.ini" >"$work/once.txt" 2>&1 || true
    end=$(date +%s%N)
    peer=$(wall_seconds ip netns exec "$sender" fping -q -c1 -i1 -t1000 "${hosts[@]}")
    # The check itself, as its perfdata gives it, and the whole process with its start-up.
    check=$(sed -nE 's/.* time=([0-9.]+)s;;;0$/\1/p' "$work/once.txt")
    [ -n "$check" ] || { echo "no check time in: $(cat "$work/once.txt")" >&2; exit 1; }
    echo "$check $peer" >>"$work/times-$set"
    echo "$(((end - start) / 1000))e-6 $peer" >>"$work/process-$set"
  done
done

for set in silent answering mixed; do
  pair_figure "ping_vs_fping_$set" "$work/times-$set"
  pair_figure "ping_vs_fping_${set}_process" "$work/process-$set"
done
