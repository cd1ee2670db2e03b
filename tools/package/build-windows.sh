#!/usr/bin/env bash
# Packs one Windows cross build (the windows-x86 or windows-x64 preset, already built) into an
# MSI (wixl, from packaging/windows/tessarin-config.wxs) and a portable zip with the three programs,
# the licence and packaging/windows/README.txt. The version is the build's project version.
#   tools/package/build-windows.sh BUILD_DIR [OUT_DIR [VERSION]]   (default OUT_DIR: build/package)
# VERSION replaces the project version, for the upgrade test. Prints the two files it made.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: build-windows.sh BUILD_DIR [OUT_DIR [VERSION]]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=${2:-$root/build/package}
cache=$build/CMakeCache.txt
[ -f "$cache" ] || { echo "build-windows.sh: $build holds no CMake build" >&2; exit 2; }
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }

config_exe=$build/tools/config/win32/tessarin-config.exe
bench_exe=$build/tools/config/win32/tessarin-bench.exe
ctl_exe=$build/tools/ctl/tessarinctl.exe
for exe in "$config_exe" "$bench_exe" "$ctl_exe"; do
  [ -f "$exe" ] || { echo "build-windows.sh: no $exe; build the preset first (make windows)" >&2; exit 2; }
done
# The architecture is the program's own: the machine field of its PE header.
pe_offset=$(od -An -tu4 -j60 -N4 "$config_exe" | tr -d ' ')
case $(od -An -tx2 -j$((pe_offset + 4)) -N2 "$config_exe" | tr -d ' ') in
  8664) arch=x64 ;;
  014c) arch=x86 ;;
  *) echo "build-windows.sh: $config_exe is neither a 32- nor a 64-bit x86 program" >&2; exit 2 ;;
esac
version=${3:-$(setting CMAKE_PROJECT_VERSION)}
# The vendor ID as the build read it (cmake/vendor_id.cmake), 0xABCD.
read_vendor_id() { cmake ${1:+-DTESSARIN_TARGET_VENDOR_ID="$1"} -P "$root/cmake/vendor_id.cmake"; }
vendor=$(read_vendor_id "$(setting TESSARIN_TARGET_VENDOR_ID)")
[ -n "$vendor" ] || { echo "build-windows.sh: reconfigure $build with a vendor ID" >&2; exit 2; }
# A build with the placeholder vendor ID finds no real keyboard: its files and its name say so.
name_suffix=
file_suffix=
if [ "$vendor" = "$(read_vendor_id)" ]; then
  name_suffix=" (placeholder vendor ID ${vendor#0x})"
  file_suffix=-placeholder
fi
# Every product below the next patch version is replaced: this one rebuilt included.
IFS=. read -r major minor patch <<<"$version"
upgrade_below=$major.$minor.$((patch + 1))

mkdir -p "$out"
out=$(cd "$out" && pwd)
base=tessarin-config-$version$file_suffix-$arch
stage=$out/$base
rm -rf "$stage" "$out/$base.msi" "$out/$base.zip"
mkdir -p "$stage"
cp "$config_exe" "$bench_exe" "$ctl_exe" "$stage/"
# Windows' own editors want CR LF.
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"

# A GUID derived from TEXT (SHA-1, shaped as a name-based UUID): the same text, the same GUID.
derived_guid() {
  local h
  h=$(printf '%s' "$1" | sha1sum | cut -c1-32 | tr a-f A-F)
  printf '%s-%s-5%s-%X%s-%s\n' "${h:0:8}" "${h:8:4}" "${h:13:3}" $(( (0x${h:16:1} & 3) | 8 )) "${h:17:3}" "${h:20:12}"
}
upgrade_code=$(sed -n 's/.*<?define UpgradeCode = "\([^"]*\)".*/\1/p' "$root/packaging/windows/tessarin-config.wxs")
[ -n "$upgrade_code" ] || { echo "build-windows.sh: packaging/windows/tessarin-config.wxs defines no UpgradeCode" >&2; exit 2; }
# One product per version, vendor ID and architecture, whichever machine builds it; and one
# package per product and packed files, so that a rebuild of the same files is the same package.
product_code=$(derived_guid "$upgrade_code $version $vendor $arch")
package_code=$(derived_guid "$product_code $(cd "$stage" && sha256sum -- * | sha256sum)")

# wixl takes the files by names relative to where it runs.
(cd "$stage" && wixl --arch "$arch" -o "$out/$base.msi" \
   -D Version="$version" -D UpgradeBelow="$upgrade_below" -D Arch="$arch" -D NameSuffix="$name_suffix" \
   -D ProductCode="$product_code" -D VendorId="$vendor" \
   -D ConfigExe=tessarin-config.exe -D BenchExe=tessarin-bench.exe -D CtlExe=tessarinctl.exe \
   -D License=LICENSE.txt -D Readme=README.txt \
   "$root/packaging/windows/tessarin-config.wxs")
# wixl leaves the File table's versions empty: each program's own version record (its
# VS_FIXEDFILEINFO, found by its signature) goes there, for detection rules and file versioning.
file_version() {
  local at ms ls
  at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$1" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || { echo "build-windows.sh: $1 carries no version record" >&2; return 1; }
  read -r ms ls < <(od -An -tu4 -j$((at + 8)) -N8 "$1")
  echo "$((ms >> 16)).$((ms & 65535)).$((ls >> 16)).$((ls & 65535))"
}
for file in tessarin_config.exe:tessarin-config.exe tessarin_bench.exe:tessarin-bench.exe tessarinctl.exe:tessarinctl.exe; do
  file_version=$(file_version "$stage/${file#*:}")
  msibuild "$out/$base.msi" -q "UPDATE \`File\` SET \`Version\` = '$file_version', \`Language\` = '1033' WHERE \`File\` = '${file%%:*}'"
done
# What wixl cannot write. The installation folder goes at the end of the system PATH and comes
# off it at uninstall ("=-*": set, removed with its component, in the machine's environment).
sql() { msibuild "$out/$base.msi" -q "$1"; }
sql "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)"
sql "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('PathEntry', '=-*PATH', '[~];[INSTALLDIR]', 'CtlProgram')"
sql "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)"
sql "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
# ARPINSTALLLOCATION: an immediate property assignment (type 51) once CostFinalize has resolved
# INSTALLDIR, before RegisterProduct writes the uninstall entry.
sql "UPDATE \`CustomAction\` SET \`Type\` = 51 WHERE \`Action\` = 'SetARPINSTALLLOCATION'"
sql "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1001 WHERE \`Action\` = 'SetARPINSTALLLOCATION'"
# The package code (the summary's revision number), which wixl makes anew each time.
summary() { msiinfo suminfo "$out/$base.msi" | sed -n "s/^$1: //p"; }
msibuild "$out/$base.msi" -s "$(summary Subject)" "$(summary Author)" "$(summary Template)" "{$package_code}"
(cd "$out" && zip -q -r -X "$base.zip" "$base")
rm -rf "$stage"
echo "$out/$base.msi"
echo "$out/$base.zip"
