#!/usr/bin/env bash
# Checks the MSI of one Windows cross build as a user gets it, under Wine in a fresh prefix: a
# silent install puts the programs, the licence and the Start-menu shortcut in place for the
# whole machine; the installed tessarinctl.exe runs; the next version, with the same upgrade
# code, replaces it; a silent uninstall leaves none of its files, shortcut or registration.
#   tools/package/test-msi.sh BUILD_DIR [WORK_DIR]      (default WORK_DIR: BUILD_DIR/msi-test)
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: test-msi.sh BUILD_DIR [WORK_DIR]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=${2:-$build/msi-test}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))
msi=$("$here/build-windows.sh" "$build" "$work/current" | grep '\.msi$')
newer_msi=$("$here/build-windows.sh" "$build" "$work/newer" "$newer" | grep '\.msi$')

export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all
"$here/../wine/prefix.sh" "$WINEPREFIX"
# No menu entries of the host's desktop for the shortcut the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null || true' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
msiexec() { wine msiexec "$@" </dev/null; local status=$?; wineserver -w; return $status; }
product_code() { msiinfo export "$1" Property | sed -n 's/^ProductCode\t//p' | tr -d '\r'; }
registered() { grep -qF "$1" "$WINEPREFIX/system.reg"; }
registered_for_user() { grep -qF "$1" "$WINEPREFIX/user.reg"; }

drive=$WINEPREFIX/drive_c
if [[ $msi == *-x86.msi && -d "$drive/Program Files (x86)" ]]; then
  dir="$drive/Program Files (x86)/tessarin-config"
else
  dir="$drive/Program Files/tessarin-config"
fi
# Windows puts a per-machine install's shortcut in the menu of all users; Wine 8 gives the
# installer's ProgramMenuFolder the user's menu whatever ALLUSERS says, so either counts here.
# That the install is per machine shows in its registration, which is in HKLM (system.reg).
shortcut_name="Microsoft/Windows/Start Menu/Programs/Tessarin Keyboard Configuration.lnk"
shortcut="$drive/ProgramData/$shortcut_name"
user_shortcut="$drive/users/$(id -un)/AppData/Roaming/$shortcut_name"
files=("$dir/tessarin-config.exe" "$dir/tessarinctl.exe" "$dir/LICENSE.txt" "$dir/README.txt")
code=$(product_code "$msi")
newer_code=$(product_code "$newer_msi")

echo "== install $(basename "$msi")"
msiexec /i "$msi" /qn || fail "msiexec /i exited with $?"
for f in "${files[@]}"; do [ -f "$f" ] || fail "not installed: $f"; done
[ -f "$shortcut" ] || shortcut=$user_shortcut
if [ -f "$shortcut" ]; then
  tr -d '\0' <"$shortcut" | grep -qi 'tessarin-config\.exe' || fail "the shortcut does not lead to tessarin-config.exe"
else
  fail "no Start-menu shortcut"
fi
registered "$code" || fail "the product $code is not registered for the machine"
! registered_for_user "$code" || fail "the product $code is registered for the user"
if output=$(wine "$dir/tessarinctl.exe" --version </dev/null | tr -d '\r'); then
  echo "$output"
  grep -q 'looks for the keyboard with vendor 0x' <<<"$output" || fail "tessarinctl.exe --version names no vendor"
else
  fail "the installed tessarinctl.exe --version failed"
fi

echo "== upgrade to $newer"
msiexec /i "$newer_msi" /qn || fail "msiexec /i of the newer version exited with $?"
! registered "$code" || fail "the older product $code is still registered beside the newer one"
registered "$newer_code" || fail "the newer product $newer_code is not registered"
for f in "${files[@]}" "$shortcut"; do [ -f "$f" ] || fail "missing after the upgrade: $f"; done

echo "== uninstall"
msiexec /x "$newer_msi" /qn || fail "msiexec /x exited with $?"
for f in "${files[@]}" "$dir" "$shortcut"; do [ ! -e "$f" ] || fail "left after uninstall: $f"; done
! registered "$newer_code" || fail "the product $newer_code is still registered"

if [ "$failures" -ne 0 ]; then echo "test-msi.sh: $failures check(s) failed" >&2; exit 1; fi
echo "test-msi.sh: $(basename "$msi") installs, upgrades and uninstalls silently"
