#!/usr/bin/env bash
# End-to-end check of the real program: a copy in a fresh folder, started on a virtual X
# server. No settings.ini may exist before the first change; typing a host into the
# air-conditioner list must write it at once; "Exit" in the "File" menu must end the program
# with exit code 0 within a bounded time. Every process started here is ended on the way out.
#
# Usage: window_e2e.sh PATH/TO/tocsinel   (alarm.wav is taken from beside it when present)
# Exit codes: 0 passed, 1 failed, 77 skipped (xvfb-run or xdotool missing).
set -euo pipefail

program=${1:?usage: window_e2e.sh PATH/TO/tocsinel}
caption='ZUNBRIK - Tocsinel'
typed='127.0.0.1'

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ---- inside the virtual X server ----
if [ -n "${TOCSINEL_E2E_WORK:-}" ]; then
  work=$TOCSINEL_E2E_WORK
  app=
  end_app() {
    if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then
      kill "$app" 2>/dev/null || true
      sleep 0.5
      kill -KILL "$app" 2>/dev/null || true
    fi
  }
  trap end_app EXIT

  folder=$work/program
  mkdir -p "$folder" "$work/config" "$work/data"
  cp "$program" "$folder/tocsinel"
  if [ -f "$(dirname "$program")/alarm.wav" ]; then
    cp "$(dirname "$program")/alarm.wav" "$folder/"
  fi
  export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

  "$folder/tocsinel" >"$work/program.log" 2>&1 &
  app=$!

  window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1) ||
    fail "no window \"$caption\" within 30 s"
  [ -n "$window" ] || fail "no window \"$caption\""
  [ ! -e "$folder/settings.ini" ] || fail "settings.ini exists before any change"
  [ -d "$folder/logs" ] || fail "no logs folder beside the program"

  # The air-conditioner list fills the top-left corner of the window, below its caption
  # label: click into it and type a host.
  xdotool windowfocus "$window"
  xdotool mousemove --window "$window" 60 110 click 1
  xdotool type --delay 20 "$typed"
  expected=$work/expected.ini
  printf '\xEF\xBB\xBF[Settings]\r\nAC Devices=%s\r\n\r\n' "$typed" >"$expected"
  for _ in $(seq 100); do
    cmp -s "$folder/settings.ini" "$expected" && break
    sleep 0.1
  done
  [ -f "$folder/settings.ini" ] || fail "no settings.ini after typing into the list"
  cmp -s "$folder/settings.ini" "$expected" ||
    fail "settings.ini holds $(od -c "$folder/settings.ini" | head -5)"

  # File > Exit: open the menu with a click on its title, wait for the menu window, then
  # choose its first item.
  windows_before=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)
  xdotool mousemove --window "$window" 15 10 click 1
  for _ in $(seq 50); do
    [ "$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)" -gt "$windows_before" ] &&
      break
    sleep 0.1
  done
  xdotool key Down Return

  for _ in $(seq 150); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app" 2>/dev/null && fail "the program still runs 15 s after File > Exit"
  status=0
  wait "$app" || status=$?
  app=
  [ "$status" -eq 0 ] || fail "the program ended with exit code $status"
  cmp -s "$folder/settings.ini" "$expected" || fail "settings.ini changed at exit"
  echo "PASS"
  exit 0
fi

# ---- outside: make the world, start the virtual X server, clean up ----
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
[ -x "$program" ] || fail "$program is not an executable"
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

work=$(mktemp -d "${TMPDIR:-/tmp}/tocsinel-e2e.XXXXXX")
group=
cleanup() {
  # The virtual X server and anything left of the program run in their own process group.
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

set -m # background jobs get a process group of their own
TOCSINEL_E2E_WORK=$work xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$program" &
group=$!
set +m
status=0
wait "$group" || status=$?
if [ "$status" -ne 0 ] && [ -f "$work/program.log" ]; then
  echo "-- program output:" >&2
  cat "$work/program.log" >&2
fi
exit "$status"
