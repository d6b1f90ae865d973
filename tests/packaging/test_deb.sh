#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what it holds: the program, the
# desktop entry (accepted by desktop-file-validate), the MIME type of ".telo" projects, the
# icons, the service template (a notifying service with a watchdog, accepted by systemd-analyze
# where it runs, with an exposure of 2.0 or below), dependencies found by dpkg-shlibdeps, and
# the program's --help and --version.
set -euo pipefail

build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no .deb was written"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/telorin \
            ./usr/share/applications/telorin.desktop \
            ./usr/share/mime/packages/telorin.xml \
            ./usr/share/icons/hicolor/16x16/apps/telorin.png \
            ./usr/share/icons/hicolor/48x48/apps/telorin.png \
            ./usr/share/icons/hicolor/256x256/apps/telorin.png \
            ./usr/share/icons/hicolor/scalable/apps/telorin.svg \
            ./usr/share/doc/telorin/copyright \
            ./usr/lib/systemd/system/telorin-headless@.service; do
  grep -qF " $path" <<<"$contents" || fail "$path is missing from the package"
done

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libcurl4 libsodium23 libgettextpo0; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = telorin ] || fail "package name"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/telorin.desktop" ||
  fail "desktop-file-validate rejects the desktop entry"
grep -q '^MimeType=application/x-telorin-project;' "$work/root/usr/share/applications/telorin.desktop" ||
  fail "the desktop entry does not open projects"
grep -q '<glob pattern="\*.telo"/>' "$work/root/usr/share/mime/packages/telorin.xml" ||
  fail "the MIME type does not name *.telo"
if command -v xmllint >/dev/null; then
  xmllint --noout "$work/root/usr/share/mime/packages/telorin.xml" || fail "MIME XML is not well-formed"
fi
file "$work/root/usr/share/icons/hicolor/48x48/apps/telorin.png" | grep -q '48 x 48' ||
  fail "the 48x48 icon has another size"

# The packaged program answers on the terminal without a display.
bin="$work/root/usr/bin/telorin"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$bin" --version)
[ "$version" = "telorin $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$bin" --help)
grep -q -- '-lang=de' <<<"$help" || fail "--help does not list the options"
grep -q -- '--headless' <<<"$help" || fail "--help does not list the headless option"

# The service template: the program tells systemd when it is ready and pings its watchdog,
# and only the program itself may (not the copy a reload starts to check the new file).
template="$work/root/usr/lib/systemd/system/telorin-headless@.service"
grep -qx 'Type=notify' "$template" || fail "the service is not Type=notify"
grep -qE '^WatchdogSec=[1-9]' "$template" || fail "the service has no watchdog"
grep -qx 'NotifyAccess=main' "$template" || fail "the service lets other processes notify"
# A credential whose file may be missing (no stored passwords, no key) needs a value set in
# its place: without one, systemd refuses to start the service.
while IFS= read -r id; do
  grep -q "^SetCredential=$id:." "$template" ||
    fail "LoadCredential=$id has no SetCredential= in its place: a missing file stops the start"
done < <(sed -n 's/^LoadCredential=\([^:]*\):.*/\1/p' "$template")

# The service template as systemd reads it, for one instance, with the packaged program in
# place of /usr/bin/telorin. Unknown keys are only warnings, so any word about the unit fails.
# Its sandbox keeps the exposure systemd-analyze works out at 2.0 or below (0 safest, 10 none).
if command -v systemd-analyze >/dev/null; then
  unit="$work/telorin-headless@check.service"
  sed "s|/usr/bin/telorin|$bin|" "$template" >"$unit"
  said=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze rejects the unit: $said"
  ! grep -F "telorin-headless@check.service" <<<"$said" || fail "systemd-analyze warns: $said"
  security=$(systemd-analyze security --offline=yes "$unit" 2>&1) ||
    fail "systemd-analyze security fails: $security"
  exposure=$(sed -n 's/.*Overall exposure level for telorin-headless@check.service: \([0-9]*\.[0-9]\).*/\1/p' \
             <<<"$security")
  [ -n "$exposure" ] || fail "no exposure level in: $security"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
    fail "the service's exposure is $exposure, above 2.0: $(grep '✗' <<<"$security")"
  echo "service exposure: $exposure (at most 2.0)"
fi
echo "package OK: $(basename "$deb")"
