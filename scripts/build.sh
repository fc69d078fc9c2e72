#!/usr/bin/env bash
# Configures and builds VESK (optimised) in ./build: every target (the tests
# and benchmarks too), or only the targets named as arguments
# (e.g. "build.sh VESK").
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(nproc)" ${targets[@]+"${targets[@]}"}
