#!/usr/bin/env bash
# The real program started without a desktop display must say so in one line on stderr and
# exit with code 1: no Qt abort, nothing on stdout, no file written beside it. Two cases:
# no display named at all, and DISPLAY naming an X display where no server listens.
#
# Usage: no_display.sh PATH/TO/tocsinel
# Exit codes: 0 passed, 1 failed.
set -euo pipefail

program=${1:?usage: no_display.sh PATH/TO/tocsinel}
[ -x "$program" ] || { echo "FAIL: $program is not an executable" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tocsinel-nodisplay.XXXXXX")
trap 'rm -rf "$work"' EXIT

# An X display number with no server: no socket and no lock file.
display=999
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done

failures=0
fail() {
  echo "FAIL [$1]: $2" >&2
  failures=$((failures + 1))
}

# check NAME EXPECTED-TEXT ENV-ARGUMENTS...: runs a fresh copy of the program under
# "env ENV-ARGUMENTS" and checks its exit code, its output and its folder.
check() {
  local name=$1 expected=$2
  shift 2
  local folder=$work/$name
  mkdir -p "$folder"
  cp "$program" "$folder/tocsinel"
  local status=0
  (cd "$folder" && env "$@" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" timeout 60 ./tocsinel >"$work/$name.out" 2>"$work/$name.err") ||
    status=$?
  local lines
  lines=$(wc -l <"$work/$name.err")
  if [ "$status" -ne 1 ]; then
    fail "$name" "exit code $status, expected 1 (134 is Qt's abort, 124 a hang)"
  fi
  if [ "$lines" -ne 1 ]; then
    fail "$name" "$lines lines on stderr, expected one"
  fi
  if ! grep -qF -- "$expected" "$work/$name.err"; then
    fail "$name" "stderr does not contain '$expected'"
  fi
  if ! grep -q '^tocsinel: .*desktop' "$work/$name.err"; then
    fail "$name" "stderr does not start with the program's name and mention the desktop"
  fi
  if [ -s "$work/$name.out" ]; then
    fail "$name" "output on stdout"
  fi
  local entry left=()
  for entry in "$folder"/* "$folder"/.[!.]*; do
    [ -e "$entry" ] && [ "${entry##*/}" != tocsinel ] && left+=("${entry##*/}")
  done
  if ((${#left[@]})); then
    fail "$name" "files written beside the program: ${left[*]}"
  fi
  echo "-- $name: exit $status"
  sed 's/^/   stderr: /' "$work/$name.err"
}

check unset 'neither DISPLAY nor WAYLAND_DISPLAY is set' \
  -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
check unreachable "DISPLAY=\":$display\"" \
  -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE DISPLAY=":$display"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "PASS"
