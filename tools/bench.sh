#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark; the report
# benchmarks print the fast, literal and floor times and their ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh --all
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)" --target velmora_bench
exec build/bench/velmora_bench "$@"
