#!/usr/bin/env bash
# Checks the MSI of one Windows cross build as a user gets it, under Wine in a fresh prefix: a
# silent install (logged with /l*v, as the README's Intune lines do) puts the programs, the
# licence and the Start-menu shortcut in place for the whole machine, with file versions in its
# File table, its folder on the system PATH, the uninstall entry's InstallLocation, HelpLink,
# Contact and NoModify, and the detection values (version, vendor ID); the installed
# tessarinctl.exe runs; the product code is the same for a rebuild of the same version and
# vendor; a rebuild of the same version (another vendor's build, when given) replaces it, and so
# does the other architecture's MSI (when given), leaving one product; the next version replaces
# it too; an older one is refused with 1603; a silent uninstall leaves none of its files,
# shortcut, PATH entry or registration.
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

# The product code is derived: the same for the same version, vendor and architecture, another
# for another version or vendor.
again_msi=$("$here/build-windows.sh" "$build" "$work/again" | grep '\.msi$')
[ "$(product_code "$again_msi")" = "$code" ] || fail "packing the same build again gave another product code"
[ "$newer_code" != "$code" ] || fail "the next version has the same product code"
if [ "$vendor_build" != "$build" ]; then
  [ "$rebuilt_code" != "$code" ] || fail "another vendor's build has the same product code"
fi

# Where tessarinctl.exe is found on the PATH of a new process, as `where` says it (Wine's own
# where.exe is a stub: cmd's search of PATH is the same search).
found_on_path() { wine cmd /c 'for %i in (tessarinctl.exe) do @echo [%~$PATH:i]' </dev/null | tr -d '\r[]'; }
# A value of the machine's registry, from the prefix's system.reg: KEY (as written there) NAME.
machine_value() {
  key="[$1]" name="\"$2\"=" awk 'index($0, ENVIRON["key"]) == 1 { inside = 1; next }
      /^\[/ { inside = 0 }
      inside && index($0, ENVIRON["name"]) == 1 { print substr($0, length(ENVIRON["name"]) + 1) }' \
    "$WINEPREFIX/system.reg"
}
windows_path() { printf '%s' "C:${1#"$drive"}" | tr / '\\'; }  # of a path under drive_c

# Each program's File row carries its file version, the project version's four fields.
for m in "$msi" ${other_msi:+"$other_msi"}; do
  for program in "${programs[@]}"; do
    row=$(msiinfo export "$m" File | tr -d '\r' | awk -F'\t' -v name="$program" '$3 == name')
    [[ $(cut -f5 <<<"$row") == "$version".* ]] ||
      fail "$(basename "$m"): the File table gives $program no version $version.x (row: $row)"
  done
done

echo "== install $(basename "$msi")"
[ -z "$(found_on_path)" ] || fail "tessarinctl.exe is on the PATH before the install"
msiexec /i "$msi" /qn /l*v "Z:$(tr / '\\' <<<"$work")\\install.log" || fail "msiexec /i exited with $?"
[ -s "$work/install.log" ] || fail "msiexec /l*v wrote no log"
[ "$(found_on_path)" = "$(windows_path "$dir")\\tessarinctl.exe" ] ||
  fail "after the install the PATH gives \"$(found_on_path)\" for tessarinctl.exe"
# A 32-bit product's keys on 64-bit Windows are under Wow6432Node, as system.reg writes them.
wow=
[[ $msi == *-x86.msi && -d "$drive/Program Files (x86)" ]] && wow='Wow6432Node\\'
uninstall_key='Software\\'$wow'Microsoft\\Windows\\CurrentVersion\\Uninstall\\'$code
[[ $(machine_value "$uninstall_key" InstallLocation) == "\"$(windows_path "$dir" | sed 's/\\/\\\\/g')\\\\\"" ]] ||
  fail "InstallLocation is $(machine_value "$uninstall_key" InstallLocation)"
for value in HelpLink Contact; do
  [[ $(machine_value "$uninstall_key" $value) == '"'?* ]] || fail "the uninstall entry has no $value"
done
[ "$(machine_value "$uninstall_key" NoModify)" = dword:00000001 ] || fail "the uninstall entry offers Modify"
vendor_id=$(cmake -DTESSARIN_TARGET_VENDOR_ID="$(sed -n 's/^TESSARIN_TARGET_VENDOR_ID:[A-Z]*=//p' "$build/CMakeCache.txt")" \
            -P "$here/../../cmake/vendor_id.cmake")
detection_key='Software\\'$wow'Torvane\\tessarin-config'
[ "$(machine_value "$detection_key" Version)" = "\"$version\"" ] ||
  fail "HKLM\\$detection_key Version is $(machine_value "$detection_key" Version)"
[ "$(machine_value "$detection_key" VendorId)" = "\"$vendor_id\"" ] ||
  fail "HKLM\\$detection_key VendorId is $(machine_value "$detection_key" VendorId), not $vendor_id"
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
# Through cmd, which sees the whole exit code (a Unix status keeps its low byte only).
printf '@msiexec /i "%%~1" /qn\r\n@echo %%errorlevel%%\r\n' >"$work/status.bat"
status=$(wine cmd /c "Z:$(tr / '\\' <<<"$work")\\status.bat" "Z:$(tr / '\\' <<<"$rebuilt_msi")" </dev/null | tr -d '\r' || true)
wineserver -w
[ "$status" = 1603 ] || fail "the older version over the newer one exited with $status, not 1603"
only_product "$newer_code" "the refused downgrade"

echo "== uninstall"
msiexec /x "$newer_msi" /qn || fail "msiexec /x exited with $?"
for f in "${files[@]}" "$dir" "$shortcut"; do [ ! -e "$f" ] || fail "left after uninstall: $f"; done
[ -z "$(found_on_path)" ] || fail "after the uninstall the PATH still gives $(found_on_path)"
! registered "$newer_code" || fail "the product $newer_code is still registered"

if [ "$failures" -ne 0 ]; then echo "test-msi.sh: $failures check(s) failed" >&2; exit 1; fi
echo "test-msi.sh: $(basename "$msi") installs, is replaced by its rebuild${other_msi:+ and the other architecture}, upgrades and uninstalls silently"
