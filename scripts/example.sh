#!/usr/bin/env bash
# Sets up, builds and runs VESK on the bundled example in ./example-run: the
# demonstration spectrum that "VESK demo" writes, fitted with the toy example
# base of examples/base (a toy for trying the program, never for science; see
# README.md). Needs nothing outside this repository.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program is built: the tests and benchmarks are scripts/test.sh's.
bash scripts/build.sh VESK
# A fresh directory each time, so the example is fitted again (a finished
# spectrum is otherwise skipped).
rm -rf example-run
mkdir -p example-run
cd example-run
# The walkthrough asks whether to go on; it writes 0267.51608.173.7xt here.
echo "y" | ../build/VESK demo
echo
# The walkthrough's example command, pointed at the toy base.
../build/VESK -i 0267.51608.173.7xt -b ../examples/base/Base.TOY.N \
  -r 2.3 -s 3400 9200 1 -d 10.3 -u 1.0e-17
