#!/usr/bin/env bash
# Installs what is missing, builds, and opens the bundled demo scene.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build -j"$(nproc)" --target velmora
exec build/ui/velmora data/demo.prj
