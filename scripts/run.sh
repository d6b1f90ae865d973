#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#   scripts/run.sh [--xvfb] [telorin arguments...]
# With --xvfb (or when no display is there) it runs inside a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

use_xvfb=0
if [ "${1:-}" = "--xvfb" ]; then use_xvfb=1; shift; fi

bash scripts/deps.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELORIN_TESTS=OFF
cmake --build build/run -j "$(nproc)" --target telorin

if [ $use_xvfb -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Telorin in a virtual X server (xvfb-run)."
  echo "Run it from a desktop session to see the window, or pass --xvfb to do this on purpose."
  use_xvfb=1
fi

if [ $use_xvfb -eq 1 ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" build/run/src/app/telorin "$@"
fi
exec build/run/src/app/telorin "$@"
