#!/usr/bin/env bash
# The demo project on a simulated Arduino Uno instead of the demo device: builds the program,
# the DemoBoard example of the Arduino library and the simulated board (simavr), starts the
# board with its serial line linked at build/run/board and opens examples/demo.telo with its
# port set to that line.
#   scripts/board.sh [--xvfb]            the window (in a virtual X server with --xvfb)
#   scripts/board.sh --screenshot FILE   no window: a picture of it after a few seconds
# BUILD_DIR chooses another build folder (one already configured is only built).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=window
shot=
case "${1:-}" in
  --xvfb) mode=xvfb ;;
  --screenshot) mode=shot; shot=$(realpath -m "${2:?--screenshot needs a file}") ;;
  "") ;;
  *) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac

build=${BUILD_DIR:-build/run}
bash scripts/deps.sh
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELORIN_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target telorin simboard device_firmware

run=$(realpath "$build")
link=$run/board
"$build/device/simboard" --link "$link" "$build/device/firmware/DemoBoard/DemoBoard.ino.elf" &
board=$!
trap 'kill "$board" 2>/dev/null || true; wait "$board" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done

# The demo project with its UDP port exchanged for a serial port on the board's line.
project=$run/demo-board.telo
python3 - "$link" "$project" <<'PY'
import sys
link, out = sys.argv[1], sys.argv[2]
text = open("examples/demo.telo", "rb").read()
start, end = text.index(b"MXUDPPORT\r\n"), text.index(b"MXSHEET\r\n")
serial = ("MXCOMPORT\r\ndisabled false\r\nport \"%s\"\r\nbaudrate 115200\r\ndatabit 8\r\n"
          "parity \"N\"\r\nstopbit 0\r\nfilterActive false\r\nfilterBounds x=50 y=999\r\n" % link)
open(out, "wb").write(text[:start] + serial.encode() + text[end:])
PY

case $mode in
  window) "$build/src/app/telorin" "$project" -connect ;;
  xvfb) xvfb-run -a "$build/src/app/telorin" "$project" -connect ;;
  shot)
    # The program's debug dump takes a picture of the window every second; the tenth is kept.
    dump=$run/board-dump.txt
    rm -f "$dump" "$shot"
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$run/board-config TELORIN_DEBUG_DUMP=$dump \
      TELORIN_DEBUG_SHOT=$shot "$build/src/app/telorin" "$project" -connect &
    program=$!
    sleep 10
    kill "$program"
    wait "$program" || true
    [ -s "$shot" ] && echo "Written: $shot"
    ;;
esac
