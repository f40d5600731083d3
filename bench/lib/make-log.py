#!/usr/bin/env python3
"""Writes a log.txt of LINES lines as the program leaves it: snapshots of console lines (a time
stamp, "> " and a ping or unit line), each followed by its "Log Count: N" line, every line ended
by CR LF.

  bench/lib/make-log.py LINES FILE
"""
import sys

lines, path = int(sys.argv[1]), sys.argv[2]
with open(path, "wb") as out:
    block, count, snapshot = [], 0, 0
    while count < lines:
        if count % 12 == 11 or count == lines - 1:
            snapshot += 1
            block.append(b"Log Count: %d\r\n" % snapshot)
        else:
            host = count % 250
            if host % 41 == 0:
                block.append(b"1/2/24 3:04:05 PM> 192.168.10.%d does not answer.\r\n" % host)
            else:
                block.append(b"1/2/24 3:04:05 PM> 192.168.10.%d works.\r\n" % host)
        count += 1
        if len(block) >= 65536:
            out.write(b"".join(block))
            block.clear()
    out.write(b"".join(block))
