#!/usr/bin/env bash
# The main window as a screen reader meets it: the real program on a virtual X server of its own,
# with a session bus and the accessibility bus, walked through AT-SPI by accessible_names.py.
# Every field must be named by its label's text and every button, check box and radio button by
# its caption. Every process started here is ended on the way out, whatever happens.
#
# Usage: accessible_names.sh PATH/TO/tocsinel
# Exit codes: 0 passed, 1 failed, 77 skipped (Xvfb, dbus-run-session or pyatspi missing).
set -euo pipefail

program=${1:?usage: accessible_names.sh PATH/TO/tocsinel}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The distribution's Python, which has the distribution's pyatspi.
python=/usr/bin/python3

for tool in Xvfb dbus-run-session "$python"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: pyatspi is not installed (scripts/setup.sh installs python3-pyatspi)"
  exit 77
fi

# Inside a session bus of our own, with the accessibility bus it starts on demand.
if [ -z "${TOCSINEL_A11Y_SESSION:-}" ]; then
  export TOCSINEL_A11Y_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tocsinel-a11y.XXXXXX")
xserver=
app=
end_process() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    for _ in $(seq 20); do
      kill -0 "$1" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  end_process "$app"
  end_process "$xserver"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/program.log" ]; then
    echo "-- program output:" >&2
    cat "$work/program.log" >&2
  fi
  exit 1
}

[ -x "$program" ] || fail "$program is not an executable"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xserver.log" &
xserver=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "the virtual X server did not start: $(cat "$work/xserver.log")"
export DISPLAY=":$(head -1 "$work/display")"

# A fresh program folder with a settings file of our own: the only host is this machine, and
# the countdown is long enough that no check starts while the window is read.
folder=$work/program
mkdir -p "$folder" "$work/config" "$work/data"
cp "$program" "$folder/tocsinel"
printf '\xEF\xBB\xBF[Settings]\r\nPing Devices=127.0.0.1\r\nCheck Interval=600\r\n' \
  >"$folder/settings.ini"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
# Qt speaks to the accessibility bus even where no screen reader announced itself.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
# In a sanitizer build, what the system's D-Bus and font libraries keep until exit is not ours.
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libQt6DBus.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

"$folder/tocsinel" >"$work/program.log" 2>&1 &
app=$!

status=0
"$python" "$here/accessible_names.py" "$app" || status=$?
kill -0 "$app" 2>/dev/null || fail "the program ended while its window was read"
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
  fail "the window's accessible names are not as expected"
fi
exit "$status"
