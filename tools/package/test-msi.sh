#!/usr/bin/env bash
# Checks the MSI of one Windows cross build as a user gets it, under Wine in a fresh prefix: a
# silent install puts the programs, the licence and the Start-menu shortcut in place for the
# whole machine, with file versions in its File table; the installed tessarinctl.exe runs; a
# rebuild of the same version (another vendor's build, when given) replaces it, and so does the
# other architecture's MSI (when given), leaving one product; the next version replaces it too;
# a silent uninstall leaves none of its files, shortcut or registration.
#   tools/package/test-msi.sh BUILD_DIR [--vendor-build DIR] [--other-arch-build DIR] [--work DIR]
# --vendor-build: a build of the same architecture with another vendor ID (default: BUILD_DIR
# again, packed anew). --work defaults to BUILD_DIR/msi-test.
set -euo pipefail

usage() { echo "usage: test-msi.sh BUILD_DIR [--vendor-build DIR] [--other-arch-build DIR] [--work DIR]" >&2; exit 2; }
[ $# -ge 1 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
vendor_build=$build other_build= work=$build/msi-test
while [ $# -gt 0 ]; do
  case $1 in
    --vendor-build) vendor_build=$(cd "${2:?}" && pwd); shift 2 ;;
    --other-arch-build) other_build=$(cd "${2:?}" && pwd); shift 2 ;;
    --work) work=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))
msi=$("$here/build-windows.sh" "$build" "$work/current" | grep '\.msi$')
rebuilt_msi=$("$here/build-windows.sh" "$vendor_build" "$work/rebuilt" | grep '\.msi$')
newer_msi=$("$here/build-windows.sh" "$build" "$work/newer" "$newer" | grep '\.msi$')
other_msi=
[ -z "$other_build" ] || other_msi=$("$here/build-windows.sh" "$other_build" "$work/other" | grep '\.msi$')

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
install_dir() {
  if [[ $1 == *-x86.msi && -d "$drive/Program Files (x86)" ]]; then
    echo "$drive/Program Files (x86)/tessarin-config"
  else
    echo "$drive/Program Files/tessarin-config"
  fi
}
dir=$(install_dir "$msi")
# Windows puts a per-machine install's shortcut in the menu of all users; Wine 8 gives the
# installer's ProgramMenuFolder the user's menu whatever ALLUSERS says, so either counts here.
# That the install is per machine shows in its registration, which is in HKLM (system.reg).
shortcut_name="Microsoft/Windows/Start Menu/Programs/Tessarin Keyboard Configuration.lnk"
shortcut="$drive/ProgramData/$shortcut_name"
user_shortcut="$drive/users/$(id -un)/AppData/Roaming/$shortcut_name"
programs=(tessarin-config.exe tessarin-bench.exe tessarinctl.exe)
bench_shortcut_name="Microsoft/Windows/Start Menu/Programs/Tessarin Bench.lnk"
files() { local f; for f in "${programs[@]}" LICENSE.txt README.txt; do echo "$1/$f"; done; }
mapfile -t files < <(files "$dir")
code=$(product_code "$msi")
# The products this machine has of ours: one line per registered product code.
our_products() {
  local c
  for c in "$code" "$rebuilt_code" "$newer_code" ${other_code:+"$other_code"}; do
    if registered "$c"; then echo "$c"; fi
  done | sort -u
}
only_product() {  # CODE WHAT
  local products
  products=$(our_products)
  [ "$products" = "$1" ] || fail "after $2 the machine holds ${products//$'\n'/ and } instead of $1 alone"
}
rebuilt_code=$(product_code "$rebuilt_msi")
newer_code=$(product_code "$newer_msi")
other_code=
[ -z "$other_msi" ] || other_code=$(product_code "$other_msi")

# Each program's File row carries its file version, the project version's four fields.
for m in "$msi" ${other_msi:+"$other_msi"}; do
  for program in "${programs[@]}"; do
    row=$(msiinfo export "$m" File | tr -d '\r' | awk -F'\t' -v name="$program" '$3 == name')
    [[ $(cut -f5 <<<"$row") == "$version".* ]] ||
      fail "$(basename "$m"): the File table gives $program no version $version.x (row: $row)"
  done
done

echo "== install $(basename "$msi")"
msiexec /i "$msi" /qn || fail "msiexec /i exited with $?"
for f in "${files[@]}"; do [ -f "$f" ] || fail "not installed: $f"; done
[ -f "$shortcut" ] || shortcut=$user_shortcut
if [ -f "$shortcut" ]; then
  tr -d '\0' <"$shortcut" | grep -qi 'tessarin-config\.exe' || fail "the shortcut does not lead to tessarin-config.exe"
else
  fail "no Start-menu shortcut"
fi
bench_shortcut=$drive/ProgramData/$bench_shortcut_name
[ -f "$bench_shortcut" ] || bench_shortcut="$drive/users/$(id -un)/AppData/Roaming/$bench_shortcut_name"
if [ -f "$bench_shortcut" ]; then
  tr -d '\0' <"$bench_shortcut" | grep -qi 'tessarin-bench\.exe' ||
    fail "the bench window's shortcut does not lead to tessarin-bench.exe"
else
  fail "no Start-menu shortcut for the bench window"
fi
registered "$code" || fail "the product $code is not registered for the machine"
! registered_for_user "$code" || fail "the product $code is registered for the user"
if output=$(wine "$dir/tessarinctl.exe" --version </dev/null | tr -d '\r'); then
  echo "$output"
  grep -q 'looks for the keyboard with vendor 0x' <<<"$output" || fail "tessarinctl.exe --version names no vendor"
else
  fail "the installed tessarinctl.exe --version failed"
fi

echo "== rebuild of $version: $(basename "$rebuilt_msi")"
msiexec /i "$rebuilt_msi" /qn || fail "msiexec /i of the rebuild exited with $?"
only_product "$rebuilt_code" "the rebuild"
for f in "${files[@]}"; do [ -f "$f" ] || fail "missing after the rebuild: $f"; done
if [ "$vendor_build" != "$build" ]; then
  vendor=$(sed -n 's/^TESSARIN_TARGET_VENDOR_ID:[A-Z]*=//p' "$vendor_build/CMakeCache.txt")
  wine "$dir/tessarinctl.exe" --version </dev/null | tr -d '\r' | grep -q "vendor $vendor and" ||
    fail "the installed tessarinctl.exe is not the rebuild's (vendor $vendor)"
fi

if [ -n "$other_msi" ]; then
  other_dir=$(install_dir "$other_msi")
  echo "== the other architecture: $(basename "$other_msi")"
  msiexec /i "$other_msi" /qn || fail "msiexec /i of the other architecture exited with $?"
  only_product "$other_code" "the other architecture's install"
  while read -r f; do [ -f "$f" ] || fail "missing after the other architecture's install: $f"; done < <(files "$other_dir")
  if [ "$other_dir" != "$dir" ]; then
    while read -r f; do [ ! -e "$f" ] || fail "left beside the other architecture: $f"; done < <(files "$dir")
  fi
  echo "== back to $(basename "$rebuilt_msi")"
  msiexec /i "$rebuilt_msi" /qn || fail "msiexec /i back to the first architecture exited with $?"
  only_product "$rebuilt_code" "going back"
fi

echo "== upgrade to $newer"
msiexec /i "$newer_msi" /qn || fail "msiexec /i of the newer version exited with $?"
only_product "$newer_code" "the upgrade"
for f in "${files[@]}" "$shortcut"; do [ -f "$f" ] || fail "missing after the upgrade: $f"; done

echo "== a rebuild of $version does not replace $newer"
msiexec /i "$rebuilt_msi" /qn && fail "the older version installed over the newer one"
only_product "$newer_code" "the refused downgrade"

echo "== uninstall"
msiexec /x "$newer_msi" /qn || fail "msiexec /x exited with $?"
for f in "${files[@]}" "$dir" "$shortcut"; do [ ! -e "$f" ] || fail "left after uninstall: $f"; done
! registered "$newer_code" || fail "the product $newer_code is still registered"

if [ "$failures" -ne 0 ]; then echo "test-msi.sh: $failures check(s) failed" >&2; exit 1; fi
echo "test-msi.sh: $(basename "$msi") installs, is replaced by its rebuild${other_msi:+ and the other architecture}, upgrades and uninstalls silently"
