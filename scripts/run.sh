#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the suite and starts the print job server veltrani.
# Without a desktop (no DISPLAY) it starts on a virtual display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [ ! -x build/bin/veltrani ]; then
  echo "veltrani is not built yet; the other programs are in build/bin/." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/veltrani "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/bin/veltrani "$@"
