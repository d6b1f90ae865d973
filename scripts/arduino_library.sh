#!/usr/bin/env bash
# The Telorin Arduino library as a user installs it: device/arduino/Telorin with the C core
# (device/c) in its src/ folder.
#   scripts/arduino_library.sh --zip FILE     a zip for the IDE's "Add .ZIP Library..."
#   scripts/arduino_library.sh --install [DIR] a copy in DIR/Telorin (default ~/Arduino/libraries)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

[ $# -ge 1 ] || usage
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -r "$root/device/arduino/Telorin" "$stage/Telorin"
cp "$root/device/c/telorin_link.h" "$root/device/c/telorin_link.c" "$stage/Telorin/src/"

case "$1" in
  --zip)
    [ $# -eq 2 ] || usage
    out=$(realpath -m "$2")
    rm -f "$out"
    (cd "$stage" && python3 -m zipfile -c "$out" Telorin)
    echo "Written: $out"
    ;;
  --install)
    dir=${2:-$HOME/Arduino/libraries}
    mkdir -p "$dir"
    rm -rf "$dir/Telorin"
    cp -r "$stage/Telorin" "$dir/Telorin"
    echo "Installed: $dir/Telorin"
    ;;
  *) usage ;;
esac
