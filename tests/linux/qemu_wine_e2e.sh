#!/usr/bin/env bash
# The Windows programs on the real kernel, through Wine's HID stack, in one qemu guest:
#   qemu_wine_e2e.sh --work DIR --x86 BUILD --x64 BUILD --check BIN [--build DIR] -- PREPARE...
# BUILD: the Windows cross builds (build/windows-x86 and -x64); PREPARE: the arguments of
# `qemu_e2e.sh prepare` but --work. Prepares a Wine prefix on this machine once (in DIR/prefix;
# the guest writes to an overlay of it), an initramfs with the 9p and overlay modules and the
# programs, then boots it with this machine's /usr and /etc shared read-only and systemd-udevd
# running, and checks what the guest wrote (the wine checks of BIN).
# Exit 77 (skipped) when Wine, Xvfb, a Windows build or what the real-kernel test needs is
# missing, with the reason.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

work= x86= x64= check= build=
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    --work) work=$2 ;; --x86) x86=$2 ;; --x64) x64=$2 ;; --check) check=$2 ;; --build) build=$2 ;;
    *) echo "qemu_wine_e2e.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$work" ] && [ -n "$x86" ] && [ -n "$x64" ] && [ -n "$check" ] ||
  { echo "qemu_wine_e2e.sh: --work, --x86, --x64 and --check are required" >&2; exit 2; }

skip() { echo "SKIPPED: $*"; exit 77; }
for program in wine wineboot wineserver Xvfb; do
  command -v "$program" >/dev/null || skip "$program not found (the Wine suites need wine, wine32, wine64 and xvfb)"
done
# The programs of both builds, as `make windows` builds them.
wanted=(tools/ctl/tessarinctl.exe tools/script/tessarin-script.exe)
files=()
for arch in x86 x64; do
  dir=${!arch}
  list=("${wanted[@]}")
  [ "$arch" = x64 ] || list+=(tools/config/win32/tessarin-config.exe tests/win32/tessarin-window-driver.exe)
  for exe in "${list[@]}"; do
    [ -f "$dir/$exe" ] || skip "no $dir/$exe: build the Windows programs first (make windows)"
    files+=(--file "$dir/$exe:/e2e/wine/$arch/${exe##*/}")
  done
done
# The Windows programs look for the vendor ID they were built with; the emulator serves this
# build's.
vendor=
for ((k = 1; k < $#; k++)); do [ "${!k}" != --vendor ] || { next=$((k + 1)); vendor=${!next}; }; done
for arch in x86 x64; do
  dir=${!arch}
  built=$(sed -n 's/^TESSARIN_TARGET_VENDOR_ID:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null)
  [ -n "$built" ] && [ $((built)) = $((vendor)) ] ||
    skip "$dir looks for the vendor ID ${built:-(unknown)}, this build for $vendor: build both for the same ID"
done
for dir in /bin /lib; do
  [ "$(readlink "$dir")" = "usr${dir}" ] || skip "$dir is not a link to usr$dir: the guest's root is this machine's /usr"
done
found=$("$repo/tools/qemu/find-kernel.sh") || skip "no readable /boot/vmlinuz-* with a uhid module"
read -r _ modules <<<"$found"
for module in 9p 9pnet_virtio virtio_pci overlay; do
  grep -qE "(^|/)$module\.ko(\.[a-z]+)?:" "$modules/modules.dep" || skip "the kernel has no $module module"
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
# The prefix, made once: its settings, then those that let winebus pass the hidraw nodes
# through (SDL's bus off, no devices made of /dev/input beside them).
prefix=$work/prefix
"$repo/tools/wine/prefix.sh" "$prefix"
ready=$prefix/.tessarin-hidraw
if [ ! -f "$ready" ]; then
  export WINEPREFIX=$prefix WINEDEBUG=-all
  key='HKLM\System\CurrentControlSet\Services\winebus'
  wine reg add "$key" /v "Enable SDL" /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add "$key" /v DisableInput /t REG_DWORD /d 1 /f >/dev/null 2>&1
  wineserver -w
  unset WINEPREFIX
  touch "$ready"
fi
stat -c %u "$prefix" >"$work/uid"

"$here/qemu_e2e.sh" prepare --work "$work/prepared" "$@" \
  --module 9p --module 9pnet_virtio --module virtio_pci --module overlay \
  --file "$here/e2e/wine-guest.sh:/e2e/wine/guest.sh" --file "$here/e2e/wine-cases.sh:/e2e/wine/cases.sh" \
  --file "$here/e2e/wine-write-read.json:/e2e/wine/write-read.json" --file "$work/uid:/e2e/wine/uid" "${files[@]}"
"$here/qemu_e2e.sh" run --prepared "$work/prepared" --work "$work/run" --items wine --udevd \
  --check "$check" ${build:+--build "$build"} --timeout 900 \
  --share usr=/usr --share etc=/etc --share "prefix=$prefix"
