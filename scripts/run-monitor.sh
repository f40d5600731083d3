#!/usr/bin/env bash
# Sets up, builds and starts the monitor. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop display found; starting under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a build/tocsinel "$@"
fi
exec build/tocsinel "$@"
