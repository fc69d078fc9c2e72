#!/usr/bin/env bash
# What the first commands build: scripts/example.sh builds the program alone
# before it runs it, scripts/test.sh builds every target before the tests.
# The scripts run in a scratch copy of the repository's scripts, with cmake,
# ctest and the set-up replaced by stubs that note how they were called.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/bin"
cp "$here/../../scripts/example.sh" "$here/../../scripts/test.sh" "$here/../../scripts/build.sh" \
  "$work/repo/scripts/"
printf '#!/usr/bin/env bash\n' > "$work/repo/scripts/setup.sh"
printf '#!/usr/bin/env bash\n' > "$work/repo/scripts/skipped.sh"
# cmake notes each build's arguments and leaves a program that does nothing.
cat > "$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
if [ "${1:-}" = "--build" ]; then
  echo "$*" >> "$CALLS"
  mkdir -p build
  printf '#!/usr/bin/env bash\ncat >/dev/null || true\n' > build/VESK
  chmod +x build/VESK
fi
STUB
printf '#!/usr/bin/env bash\necho ctest >> "$CALLS"\n' > "$work/bin/ctest"
chmod +x "$work/bin/cmake" "$work/bin/ctest"
export PATH="$work/bin:$PATH"

fail=0
check() {  # script, expected build calls
  export CALLS="$work/calls.$1"
  : > "$CALLS"
  bash "$work/repo/scripts/$1" > "$work/out.$1" 2>&1 || { echo "$1 failed:"; cat "$work/out.$1"; fail=1; }
  local got
  got="$(grep -v '^ctest$' "$CALLS" | sed 's/-j[0-9]*/-jN/')"
  if [ "$got" != "$2" ]; then
    printf '%s: expected the build\n  %s\ngot\n  %s\n' "$1" "$2" "$got"
    fail=1
  fi
}
check example.sh "--build build -jN --target VESK"
check test.sh "--build build -jN"
grep -qx ctest "$work/calls.test.sh" || { echo "test.sh ran no tests"; fail=1; }
# Named targets are built in the order given.
export CALLS="$work/calls.build"
: > "$CALLS"
(cd "$work/repo" && bash scripts/build.sh VESK test_driver)
[ "$(sed 's/-j[0-9]*/-jN/' "$CALLS")" = "--build build -jN --target VESK --target test_driver" ] ||
  { echo "build.sh VESK test_driver: $(cat "$CALLS")"; fail=1; }
[ "$fail" = 0 ] && echo "ok"
exit "$fail"
