#!/usr/bin/env bash
# scripts/skipped.sh on the log of a CTest run of four GoogleTest tests, three
# of them skipped (one reason of two lines, one skip without a reason): each
# skipped test is listed with its reason, the test that passed is not.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
got="$(bash "$here/../../scripts/skipped.sh" "$here/LastTest.sample.log")"
want="Skipped tests (3):
    Demo.Skips: shared test material not found
    Demo.SkipsTwo: fitsverify not installed (scripts/setup.sh installs it) / second line
    Demo.Bare: (no reason given)"
if [ "$got" != "$want" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$want" "$got"
  exit 1
fi
# A log without skipped tests, or no log at all, gives no list.
none="$(mktemp)"
trap 'rm -f "$none"' EXIT
grep -v ': Skipped$' "$here/LastTest.sample.log" > "$none"
[ -z "$(bash "$here/../../scripts/skipped.sh" "$none")" ]
[ -z "$(bash "$here/../../scripts/skipped.sh" /nonexistent/LastTest.log)" ]
echo "ok"
