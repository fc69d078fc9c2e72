#!/usr/bin/env bash
# Lists the tests CTest skipped, each with the reason the test gave, from the
# log of the last CTest run (default: build/Testing/Temporary/LastTest.log).
set -euo pipefail
log="${1:-build/Testing/Temporary/LastTest.log}"
[ -f "$log" ] || exit 0
awk '
  # A test block starts with "i/n Test: <name>"; GoogleTest writes the
  # reason of a skip between "<file>:<line>: Skipped" and "[  SKIPPED ]".
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); inskip = 0; next }
  /: Skipped$/ { inskip = 1; reason = ""; next }
  inskip && /^\[  SKIPPED \]/ {
    inskip = 0
    n++
    lines[n] = "    " name ": " (reason == "" ? "(no reason given)" : reason)
    next
  }
  inskip && NF > 0 { line = $0; sub(/^[ \t]+/, "", line); reason = reason (reason == "" ? "" : " / ") line }
  END {
    if (n == 0) exit
    print "Skipped tests (" n "):"
    for (i = 1; i <= n; i++) print lines[i]
  }
' "$log"
