#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh  # every target: the program, the tests and the benchmarks
cd build
status=0
ctest --output-on-failure -j"$(nproc)" || status=$?
# CTest only says "(Skipped)"; say which tests were skipped and why.
bash ../scripts/skipped.sh Testing/Temporary/LastTest.log
exit "$status"
