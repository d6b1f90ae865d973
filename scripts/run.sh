#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo device, starts the demo device in
# the background and opens the demo project connected to it. Closing the window stops the
# demo device.
#   scripts/run.sh [--xvfb] [telorin arguments...]
# Without arguments it runs "telorin examples/demo.telo -connect". With --xvfb (or when no
# display is there) it runs inside a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

use_xvfb=0
if [ "${1:-}" = "--xvfb" ]; then use_xvfb=1; shift; fi
if [ $# -eq 0 ]; then set -- examples/demo.telo -connect; fi

bash scripts/deps.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELORIN_TESTS=OFF
cmake --build build/run -j "$(nproc)" --target telorin demo_device

if [ $use_xvfb -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Telorin in a virtual X server (xvfb-run)."
  echo "Run it from a desktop session to see the window, or pass --xvfb to do this on purpose."
  use_xvfb=1
fi

build/run/tools/demo_device &
device=$!
trap 'kill "$device" 2>/dev/null || true; wait "$device" 2>/dev/null || true' EXIT
echo "Demo device running (pid $device) on UDP 127.0.0.1:4001."

if [ $use_xvfb -eq 1 ]; then
  xvfb-run -a -s "-screen 0 1400x900x24" build/run/src/app/telorin "$@"
else
  build/run/src/app/telorin "$@"
fi
