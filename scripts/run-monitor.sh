#!/usr/bin/env bash
# Sets up (only the packages that building and running need), builds only the program and
# starts it on the desktop. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

# The monitor is a desktop program: without a display it would run where nobody sees its
# window or its alarms. QT_QPA_PLATFORM set by hand is taken as a deliberate choice.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-monitor.sh: no desktop display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Start it from a terminal inside a desktop session; scripts/build.sh program builds it" \
    "without starting it." >&2
  exit 1
fi

scripts/setup.sh run
log=$(mktemp "${TMPDIR:-/tmp}/tocsinel-build.XXXXXX")
if ! scripts/build.sh program >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "run-monitor.sh: the build failed." >&2
  exit 1
fi
rm -f "$log"
exec build/tocsinel "$@"
