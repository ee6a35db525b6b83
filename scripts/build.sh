#!/usr/bin/env bash
# Configures and builds the suite into build/ (every program lands in build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}"
cmake --build build -j "$(nproc)"
