#!/usr/bin/env bash
# End-to-end check of the real program: a copy in a fresh folder, started on a virtual X
# server of its own. No settings.ini may exist before the first change; typing a host into
# the air-conditioner list must write it at once; "Exit" in the "File" menu must end the
# program with exit code 0 within a bounded time. Every process started here is ended on the
# way out, whatever happens.
#
# Usage: window_e2e.sh PATH/TO/tocsinel   (alarm.wav and the sound module are taken from beside it when present)
# Exit codes: 0 passed, 1 failed, 77 skipped (Xvfb or xdotool missing).
set -euo pipefail

program=${1:?usage: window_e2e.sh PATH/TO/tocsinel}
caption='ZUNBRIK - Tocsinel'
typed='127.0.0.1'

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tocsinel-e2e.XXXXXX")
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

# A virtual X server on a display that it picks itself (no race with other servers).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xserver.log" &
xserver=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "the virtual X server did not start: $(cat "$work/xserver.log")"
export DISPLAY=":$(head -1 "$work/display")"

folder=$work/program
mkdir -p "$folder" "$work/config" "$work/data"
cp "$program" "$folder/tocsinel"
for file in alarm.wav libtocsinel_sound.so; do
  if [ -f "$(dirname "$program")/$file" ]; then
    cp "$(dirname "$program")/$file" "$folder/"
  fi
done
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
# In a sanitizer build, what the system's D-Bus and font libraries keep until exit is not ours.
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

"$folder/tocsinel" >"$work/program.log" 2>&1 &
app=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1) ||
  fail "no window \"$caption\" within 30 s"
[ -n "$window" ] || fail "no window \"$caption\""
[ ! -e "$folder/settings.ini" ] || fail "settings.ini exists before any change"
# What only later steps need is loaded when first needed, not at start-up: libcurl (the first
# web request), Qt Multimedia (the first alarm sound), Qt Charts (the History window), SQLite
# (the first check's record), Qt Svg and the image-format plugins (the About and Feedback
# pictures).
for library in libcurl libQt6Multimedia libQt6Charts libsqlite3 libQt6Svg /imageformats/; do
  if grep -q -- "$library" "/proc/$app/maps"; then
    fail "$library is loaded at start-up: $(grep -- "$library" "/proc/$app/maps" | head -1)"
  fi
done
[ -d "$folder/logs" ] || fail "no logs folder beside the program"

# The air-conditioner list fills the top-left corner of the window, below its caption label:
# click into it and type a host.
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
# choose its last item.
windows_before=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)
xdotool mousemove --window "$window" 15 10 click 1
for _ in $(seq 50); do
  [ "$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)" -gt "$windows_before" ] &&
    break
  sleep 0.1
done
xdotool key Up Return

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
