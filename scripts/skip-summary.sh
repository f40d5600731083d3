#!/usr/bin/env bash
# Summarises the skipped test cases of a test run: how many, and why, one line per reason.
#
# Usage: scripts/skip-summary.sh TEST-LOG [CTEST-CONSOLE-OUTPUT]
#   TEST-LOG: a build's Testing/Temporary/LastTest.log (every test's output, written by
#     ctest), or simply the output of one GoogleTest program. GoogleTest reports a skipped
#     case as "FILE:LINE: Skipped", the reason on the next lines, then "[  SKIPPED ] NAME (N ms)".
#   CTEST-CONSOLE-OUTPUT: what ctest printed; whole tests that skipped themselves (exit code
#     77, "***Skipped") are found there, and the first line of their output that mentions a
#     skip is taken as the reason.
set -euo pipefail

log=${1:?usage: skip-summary.sh TEST-LOG [CTEST-CONSOLE-OUTPUT]}
console=${2:-}
[ -r "$log" ] || { echo "skip-summary.sh: cannot read $log" >&2; exit 2; }
files=("$log")
if [ -n "$console" ]; then
  [ -r "$console" ] || { echo "skip-summary.sh: cannot read $console" >&2; exit 2; }
  files+=("$console")
fi

# The awk program prints "COUNT<TAB>REASON<TAB>NAMES" per reason, then a line "TOTAL<TAB>N".
summary=$(awk -v logfile="$log" '
  function add(reason, name) {
    if (reason == "") reason = "(no reason given)"
    if (!(reason in count)) { count[reason] = 0; names[reason] = "" }
    count[reason]++
    total++
    if (count[reason] <= 3)
      names[reason] = names[reason] (count[reason] > 1 ? ", " : "") name
    else if (count[reason] == 4)
      names[reason] = names[reason] ", ..."
  }
  BEGIN { total = 0; program = ""; reading = 0; reason = ""; current = "" }

  # ---- the test log ----
  FILENAME == logfile && /^[0-9]+\/[0-9]+ Test: / {
    program = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", program)
    in_output = 0; next
  }
  FILENAME == logfile && /^Output:$/ { in_output = 1; next }
  FILENAME == logfile && /^<end of output>$/ { in_output = 0; reading = 0; next }
  FILENAME == logfile && in_output && program != "" && !(program in first) && /[Ss][Kk][Ii][Pp]/ &&
      !/^-+$/ {
    first[program] = $0
  }
  FILENAME == logfile && /^\[ RUN      \] / {
    current = $0; sub(/^\[ RUN      \] /, "", current)
    reading = 0; reason = ""; next
  }
  FILENAME == logfile && /: Skipped$/ { reading = 1; reason = ""; next }
  FILENAME == logfile && /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
    name = $0; sub(/^\[  SKIPPED \] /, "", name); sub(/ \([0-9]+ ms\)$/, "", name)
    add(reason, name)
    reading = 0; reason = ""; next
  }
  FILENAME == logfile && reading {
    if ($0 == "") { reading = 0; next }
    reason = (reason == "" ? "" : reason " / ") $0
    next
  }

  # ---- the ctest console output: whole tests that skipped ----
  FILENAME != logfile && /\*\*\*Skipped/ {
    name = $0
    sub(/^.*Test +#[0-9]+: /, "", name); sub(/ .*$/, "", name)
    add(name in first ? first[name] : "", name " (whole test)")
  }

  END {
    for (r in count) printf "%d\t%s\t%s\n", count[r], r, names[r]
    printf "TOTAL\t%d\n", total
  }
' "${files[@]}")

total=$(printf '%s\n' "$summary" | awk -F'\t' '$1 == "TOTAL" { print $2 }')
if [ "$total" -eq 0 ]; then
  echo "Skipped: none"
  exit 0
fi
echo "Skipped: $total test case(s), by reason:"
printf '%s\n' "$summary" | awk -F'\t' '$1 != "TOTAL"' | sort -t "$(printf '\t')" -k1,1nr -k2,2 |
  awk -F'\t' '{
    reason = $2
    if (length(reason) > 110) reason = substr(reason, 1, 107) "..."
    printf "  %4d  %s\n        %s\n", $1, reason, $3
  }'
