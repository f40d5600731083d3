#!/usr/bin/env python3
"""The figure of one interleaved comparison: the program's runs against its peer's.

  bench/lib/pairs.py NAME FILE [UNIT]

FILE holds one line per pair, "PROGRAM PEER" (two times of runs made one after the other, so
that a busy machine slows both alike). Prints a readable line and, for bench/perf-table.sh,
"figure NAME PROGRAM_MEDIAN PEER_MEDIAN LEAST_RATIO LARGEST_RATIO": the two medians, whose
quotient is the ratio, and the spread of the ratio over the single pairs.
"""
import statistics
import sys

name, path = sys.argv[1], sys.argv[2]
unit = sys.argv[3] if len(sys.argv) > 3 else "s"
pairs = [tuple(float(v) for v in line.split()) for line in open(path) if line.strip()]
if not pairs:
    sys.exit("%s: no runs in %s" % (name, path))
program = statistics.median(p for p, _ in pairs)
peer = statistics.median(q for _, q in pairs)
ratios = sorted(p / q for p, q in pairs)
print("%s: %.4g vs %.4g %s, ratio %.3f (single pairs %.2f-%.2f, %d pairs)" % (
    name, program, peer, unit, program / peer, ratios[0], ratios[-1], len(pairs)))
print("figure %s %.6g %.6g %.4f %.4f" % (name, program, peer, ratios[0], ratios[-1]))
