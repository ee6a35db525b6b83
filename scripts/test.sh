#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the suite and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
# -noreset keeps the display's atoms between clients, which the clipboard tests rely on.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure "$@"
