#!/usr/bin/env bash
# Checks the Debian package as a user gets it: lintian finds no error or warning; apt installs
# it; every file is where Debian puts it; the programs start; the installed desktop entry and
# metainfo validate; a purge leaves none of its files. Needs root (or sudo): it installs the
# package on this machine and removes it again, also when a check fails.
#   tools/package/test-deb.sh [PACKAGE_DIR]        (default: build/package, as build-deb.sh left it)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$root/build/package}
arch=$(dpkg --print-architecture)
debs=("$dir"/tessarin-config_*_"$arch".deb)
[ -f "${debs[0]}" ] || { echo "test-deb.sh: no tessarin-config .deb in $dir; run make package" >&2; exit 2; }
[ ${#debs[@]} -eq 1 ] || { echo "test-deb.sh: more than one .deb in $dir: ${debs[*]}" >&2; exit 2; }
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "test-deb.sh: installing the package needs root or sudo" >&2; exit 2; }
  sudo=(sudo)
fi
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "== lintian"
lintian --fail-on error,warning --info "$deb" || fail "lintian reports errors or warnings"

# The changelog and the project version are one version.
project_version=$(sed -n 's/^project(tessarin-config VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
[ "$changelog_version" = "$project_version" ] ||
  fail "debian/changelog says $changelog_version, CMakeLists.txt $project_version"

echo "== install $deb"
export DEBIAN_FRONTEND=noninteractive
purge() { "${sudo[@]}" apt-get purge -y -q -o DPkg::Lock::Timeout=300 tessarin-config >/dev/null; }
trap 'purge || true' EXIT
"${sudo[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends "$deb"

# The rule must be in udev's own rules directory: udev orders the rules of its directories by
# name, and ours (70) must come before the one that applies uaccess (systemd's 73-seat-late).
udev_rule=$(dpkg -L udev | grep '/rules.d/50-udev-default.rules$' | head -1 || true)
[ -n "$udev_rule" ] || { echo "test-deb.sh: udev's rules directory not found (is udev installed?)" >&2; exit 2; }
rules_dir=$(dirname "$udev_rule")
app=io.github.tessarin.Config
expected=(
  /usr/bin/tessarin-config /usr/bin/tessarinctl /usr/bin/tessarin-script
  "$rules_dir/70-tessarin-config.rules"
  /usr/share/applications/$app.desktop
  /usr/share/metainfo/$app.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/$app.svg
  /usr/share/man/man1/tessarin-config.1.gz /usr/share/man/man1/tessarinctl.1.gz
  /usr/share/man/man1/tessarin-script.1.gz
  /usr/share/bash-completion/completions/tessarinctl
  /usr/share/doc/tessarin-config/copyright
)
for size in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$app.png"); done

echo "== files"
for f in "${expected[@]}"; do [ -f "$f" ] || fail "not installed: $f"; done
grep -q 'TAG+="uaccess"' "$rules_dir/70-tessarin-config.rules" || fail "the udev rule gives no uaccess"
vendor=$(sed -n 's/.*ATTRS{idVendor}=="\([0-9a-f]\{4\}\)".*/\1/p' "$rules_dir/70-tessarin-config.rules")
[ -n "$vendor" ] || fail "the udev rule names no vendor"
icon=$(sed -n 's/^Icon=//p' /usr/share/applications/$app.desktop)
[ "$icon" = "$app" ] || fail "the desktop entry's icon is \"$icon\""

echo "== programs"
for program in tessarinctl tessarin-script; do
  if ! version=$("/usr/bin/$program" --version); then fail "$program --version"; continue; fi
  echo "$version"
  # The vendor the programs look for is the one the udev rule lets through.
  grep -qi "vendor 0x$vendor and product 0x4000" <<<"$version" ||
    fail "$program --version does not name vendor 0x$vendor"
done
if [[ $deb == *~placeholder_* ]]; then
  [ "$vendor" = fff0 ] || fail "a ~placeholder package for vendor $vendor"
else
  [ "$vendor" != fff0 ] || fail "a placeholder build without ~placeholder in its version"
fi

echo "== desktop entry and metainfo"
desktop-file-validate /usr/share/applications/$app.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/$app.metainfo.xml || fail "appstreamcli validate"

echo "== purge"
installed=$(dpkg-query -L tessarin-config | while read -r f; do [ -f "$f" ] && echo "$f"; done)
purge
trap - EXIT
status=$(dpkg-query -W -f='${db:Status-Status}' tessarin-config 2>/dev/null || echo not-installed)
[ "$status" = not-installed ] || fail "tessarin-config is still known to dpkg as $status"
while read -r f; do [ -z "$f" ] || [ ! -e "$f" ] || fail "left after purge: $f"; done <<<"$installed"
for d in /usr/share/doc/tessarin-config; do [ ! -e "$d" ] || fail "left after purge: $d"; done

if [ "$failures" -ne 0 ]; then echo "test-deb.sh: $failures check(s) failed" >&2; exit 1; fi
echo "test-deb.sh: the package installs, works and purges cleanly"
