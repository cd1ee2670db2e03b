#!/usr/bin/env bash
# Checks the two Debian packages as a user gets them: lintian finds no error or warning in
# either; tessarinctl installs alone, brings no Qt and works; the window package goes on top;
# every file is where Debian puts it; the installed desktop entry and metainfo validate; a purge
# of both leaves none of their files. Then piuparts installs, removes and purges each package in
# a clean Debian chroot (its base tarball is made once, in build/piuparts/, and reused).
# Needs root (or sudo): it installs the packages on this machine and removes them again, also
# when a check fails.
#   tools/package/test-deb.sh [--only here|apart] [PACKAGE_DIR]   (default: build/package, as
#                                                               build-deb.sh left it)
# --only apart runs only lintian and piuparts, which install nothing on this machine (so they can
# run beside other tests); --only here only the rest.
# The packages checked are the newest pair in PACKAGE_DIR; other builds there are left alone.
# TESSARIN_PIUPARTS=0 skips piuparts (it needs the network to deb.debian.org the first time).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
only=
if [ "${1:-}" = --only ]; then
  case ${2:-} in here | apart) only=$2 ;; *) echo "test-deb.sh: --only takes here or apart" >&2; exit 2 ;; esac
  shift 2
fi
dir=${1:-$root/build/package}
arch=$(dpkg --print-architecture)
ctl_deb=$(ls -t "$dir"/tessarinctl_*_"$arch".deb 2>/dev/null | head -n 1 || true)
[ -n "$ctl_deb" ] || { echo "test-deb.sh: no tessarinctl .deb in $dir; run make package" >&2; exit 2; }
ctl_deb=$(cd "$(dirname "$ctl_deb")" && pwd)/$(basename "$ctl_deb")
version=$(dpkg-deb -f "$ctl_deb" Version)
window_deb=$(dirname "$ctl_deb")/tessarin-config_${version}_$arch.deb
[ -f "$window_deb" ] || { echo "test-deb.sh: no $(basename "$window_deb") beside $(basename "$ctl_deb")" >&2; exit 2; }

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "test-deb.sh: installing the packages needs root or sudo" >&2; exit 2; }
  sudo=(sudo)
fi
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if [ "$only" != here ]; then
  echo "== lintian"
  lintian --fail-on error,warning --info "$ctl_deb" "$window_deb" || fail "lintian reports errors or warnings"

  # The changelog and the project version are one version.
  project_version=$(sed -n 's/^project(tessarin-config VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  changelog_version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
  [ "$changelog_version" = "$project_version" ] ||
    fail "debian/changelog says $changelog_version, CMakeLists.txt $project_version"
fi

if [ "$only" != apart ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt_get() { "${sudo[@]}" apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }
  purge() { apt_get purge tessarin-config tessarinctl >/dev/null; }
  installed_packages() { dpkg-query -W -f='${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | sort; }
  trap 'purge || true' EXIT

  echo "== install $(basename "$ctl_deb") alone"
  before=$(installed_packages)
  apt_get install --no-install-recommends "$ctl_deb"
  brought=$(comm -13 <(echo "$before") <(installed_packages))
  echo "installed with it: ${brought//$'\n'/ }"
  # A headless till gets no toolkit: not through the package's dependencies, nor its programs.
  ! grep -E '^(libqt|qt6|libx11|libxcb|libgl|libicu)' <<<"$brought" || fail "installing tessarinctl brought graphical libraries"
  ! dpkg-deb -f "$ctl_deb" Depends | grep -iE 'qt|libx|libgl' || fail "tessarinctl depends on graphical libraries"
  for program in tessarinctl tessarin-script; do
    ! ldd "/usr/bin/$program" | grep -iE 'libQt|libX|libGL' || fail "$program links graphical libraries"
  done

  # The rule must be in udev's own rules directory: udev orders the rules of its directories by
  # name, and ours (70) must come before the one that applies uaccess (systemd's 73-seat-late).
  udev_rule=$(dpkg -L udev | grep '/rules.d/50-udev-default.rules$' | head -1 || true)
  [ -n "$udev_rule" ] || { echo "test-deb.sh: udev's rules directory not found (is udev installed?)" >&2; exit 2; }
  rules_dir=$(dirname "$udev_rule")
  rule=$rules_dir/70-tessarin-config.rules
  app=io.github.tessarin.Config
  bench=io.github.tessarin.Bench
  ctl_files=(
    /usr/bin/tessarinctl /usr/bin/tessarin-script "$rule"
    /usr/share/man/man1/tessarinctl.1.gz /usr/share/man/man1/tessarin-script.1.gz
    /usr/share/bash-completion/completions/tessarinctl
    /usr/share/metainfo/io.github.tessarin.tessarinctl.metainfo.xml
    /usr/share/doc/tessarinctl/copyright
  )
  window_files=(
    /usr/bin/tessarin-config
    /usr/share/applications/$app.desktop
    /usr/share/metainfo/$app.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/$app.svg
    /usr/share/man/man1/tessarin-config.1.gz
    /usr/bin/tessarin-bench
    /usr/share/applications/$bench.desktop
    /usr/share/metainfo/$bench.metainfo.xml
    /usr/share/man/man1/tessarin-bench.1.gz
    /usr/share/doc/tessarin-config/copyright
  )
  for size in 16 22 24 32 48 64 128 256; do window_files+=("/usr/share/icons/hicolor/${size}x$size/apps/$app.png"); done

  echo "== tessarinctl's files"
  for f in "${ctl_files[@]}"; do [ -f "$f" ] || fail "not installed: $f"; done
  for f in "${window_files[@]}"; do [ ! -e "$f" ] || fail "installed without the window package: $f"; done
  grep -q 'TAG+="uaccess"' "$rule" || fail "the udev rule gives no uaccess"
  vendor=$(sed -n 's/.*ATTRS{idVendor}=="\([0-9a-f]\{4\}\)".*/\1/p' "$rule")
  [ -n "$vendor" ] || fail "the udev rule names no vendor"
  # The maintainer scripts replay the events of this keyboard's nodes only.
  for script in postinst postrm; do
    grep -qiF "HID_ID=0003:0000${vendor}:00004000" "/var/lib/dpkg/info/tessarinctl.$script" ||
      fail "the $script does not pick vendor $vendor's nodes"
  done

  echo "== programs"
  for program in tessarinctl tessarin-script; do
    if ! output=$("/usr/bin/$program" --version); then fail "$program --version"; continue; fi
    echo "$output"
    # The vendor the programs look for is the one the udev rule lets through.
    grep -qi "vendor 0x$vendor and product 0x4000" <<<"$output" ||
      fail "$program --version does not name vendor 0x$vendor"
  done
  if output=$(tessarinctl scan 2>&1); then echo "$output"; else fail "tessarinctl scan exited with $?: $output"; fi
  if [[ $version == *~placeholder ]]; then
    [ "$vendor" = fff0 ] || fail "a ~placeholder package for vendor $vendor"
  else
    [ "$vendor" != fff0 ] || fail "a placeholder build without ~placeholder in its version"
  fi

  echo "== add $(basename "$window_deb")"
  apt_get install --no-install-recommends "$window_deb"
  for f in "${ctl_files[@]}" "${window_files[@]}"; do [ -f "$f" ] || fail "not installed: $f"; done
  icon=$(sed -n 's/^Icon=//p' /usr/share/applications/$app.desktop)
  [ "$icon" = "$app" ] || fail "the desktop entry's icon is \"$icon\""
  # The bench window's entry shows the program's icon.
  icon=$(sed -n 's/^Icon=//p' /usr/share/applications/$bench.desktop)
  [ "$icon" = "$app" ] || fail "the bench window's desktop entry's icon is \"$icon\""
  desktop-file-validate /usr/share/applications/$app.desktop /usr/share/applications/$bench.desktop ||
    fail "desktop-file-validate"
  appstreamcli validate --no-net /usr/share/metainfo/$app.metainfo.xml /usr/share/metainfo/$bench.metainfo.xml \
    /usr/share/metainfo/io.github.tessarin.tessarinctl.metainfo.xml || fail "appstreamcli validate"

  echo "== purge"
  installed=$(dpkg-query -L tessarinctl tessarin-config | while read -r f; do [ -f "$f" ] && echo "$f"; done)
  purge
  trap - EXIT
  for package in tessarinctl tessarin-config; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed)
    [ "$status" = not-installed ] || fail "$package is still known to dpkg as $status"
    [ ! -e "/usr/share/doc/$package" ] || fail "left after purge: /usr/share/doc/$package"
  done
  while read -r f; do [ -z "$f" ] || [ ! -e "$f" ] || fail "left after purge: $f"; done <<<"$installed"
fi

if [ "$only" != here ] && [ "${TESSARIN_PIUPARTS:-1}" != 0 ]; then
  echo "== piuparts"
  work=$root/build/piuparts
  base=$work/bookworm-$arch.tar.gz
  mkdir -p "$work/tmp"
  piuparts_run() {
    local log=$work/$1.log keep=(--basetgz="$base")
    shift
    [ -f "$base" ] || keep=(--save="$base")  # the first run makes the base; later ones reuse it
    "${sudo[@]}" piuparts --tmpdir="$work/tmp" -d bookworm -m http://deb.debian.org/debian \
      "${keep[@]}" "$@" >"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
  }
  piuparts_run tessarinctl "$ctl_deb" || fail "piuparts: tessarinctl"
  piuparts_run tessarin-config "$ctl_deb" "$window_deb" || fail "piuparts: tessarin-config (with tessarinctl)"
fi

if [ "$failures" -ne 0 ]; then echo "test-deb.sh: $failures check(s) failed" >&2; exit 1; fi
case $only in
  apart) echo "test-deb.sh: lintian and piuparts pass both packages" ;;
  here) echo "test-deb.sh: both packages install, work and purge cleanly on this machine" ;;
  *) echo "test-deb.sh: both packages install, work and purge cleanly" ;;
esac
