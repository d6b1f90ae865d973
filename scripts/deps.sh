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

# The broker cluster of the tests (tests/app/rabbitmq_cluster.sh runs its own nodes). Its
# package would start and enable a system service; that must not happen here.
services=(rabbitmq-server)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_services=()
for p in "${services[@]}"; do
  installed "$p" || missing_services+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_services[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_services[@]} -gt 0 ]; then
  echo "Installing without starting their services: ${missing_services[*]}"
  # Masked first, so systemd refuses to start them; and a policy that forbids the package
  # scripts to start anything, for the time of the install, unless one is there already.
  if command -v systemctl >/dev/null 2>&1; then
    for p in "${missing_services[@]}"; do "${sudo_cmd[@]}" systemctl mask "$p.service" || true; done
  fi
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    own_policy=1
  fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing_services[@]}" || rc=$?
  [ $own_policy -eq 1 ] && "${sudo_cmd[@]}" rm -f "$policy"
  exit "${rc:-0}"
fi
