#!/usr/bin/env bash
# Sets up, builds and runs VESK on the bundled example in ./example-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
mkdir -p example-run
cd example-run
../build/VESK -version
