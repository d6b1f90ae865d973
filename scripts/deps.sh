#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need; skips
# the ones already there so a second run costs a few dpkg look-ups.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev libqcustomplot-dev
  libcurl4-openssl-dev libsodium-dev ca-certificates openssl
  mosquitto mosquitto-clients libmosquitto-dev
  libgtest-dev libgmock-dev libbenchmark-dev libmuparser-dev libgettextpo-dev
  clang libclang-rt-14-dev clang-format-14
  socat python3 xvfb xauth x11-apps imagemagick fonts-noto-cjk
  trayer xdotool x11-utils qt6-qpa-plugins
  qt6-translations-l10n desktop-file-utils dpkg-dev file libxml2-utils
  arduino-builder arduino-core-avr gcc-avr binutils-avr avr-libc libsimavr-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
