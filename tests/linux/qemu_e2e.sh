#!/usr/bin/env bash
# The real-kernel test: boots Debian's kernel under qemu with the guest test, the uhid
# emulator, tessarin-script and tessarinctl in an initramfs, then checks what the guest wrote.
# Exit 77 (skipped) when qemu, busybox or a kernel with uhid is not installed.
#   qemu_e2e.sh --work DIR --vendor 0xVVVV --guest-test BIN --emulator BIN --script BIN --ctl BIN
#               --check BIN [--build DIR]
# The output names the capture file relative to the build folder DIR, when given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

skip() { echo "SKIPPED: $* (the real-kernel test needs qemu-system-x86, busybox-static, linux-image-amd64)"; exit 77; }

work= vendor= guest= emulator= script= ctl= check= build=
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2 ;; --vendor) vendor=$2 ;; --guest-test) guest=$2 ;;
    --emulator) emulator=$2 ;; --script) script=$2 ;; --ctl) ctl=$2 ;; --check) check=$2 ;;
    --build) build=$2 ;;
    *) echo "qemu_e2e.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not found"
command -v busybox >/dev/null || skip "busybox not found"
command -v cpio >/dev/null || skip "cpio not found"
found=$("$repo/tools/qemu/find-kernel.sh") || skip "no readable /boot/vmlinuz-* with a uhid module"
read -r kernel modules <<<"$found"

mkdir -p "$work"
if [ ! -s "$work/vmlinux" ] || [ "$kernel" -nt "$work/vmlinux" ]; then
  "$repo/tools/qemu/extract-vmlinux.sh" "$kernel" "$work/vmlinux"
fi
echo "$vendor" >"$work/vendor"
touch "$work/guest-marker"

files=(--file "$work/vendor:/e2e/vendor" --file "$work/guest-marker:/etc/tessarin-test-guest"
       --file "$here/e2e/scenarios:/e2e/scenarios"
       --file "$here/e2e/ctl-benches:/e2e/ctl-benches" --file "$here/e2e/ctl-cases.sh:/e2e/ctl-cases.sh")
while read -r name _; do
  [ -n "$name" ] && files+=(--file "$here/e2e/$name.json:/e2e/$name.json")
done <"$here/e2e/scenarios"

"$repo/tools/qemu/make-initramfs.sh" --out "$work/initramfs.cpio" --init "$here/e2e/init" \
  --modules "$modules" --module hid --module uhid --module hid-generic \
  --bin "$guest" --bin "$emulator" --bin "$script" --bin "$ctl" "${files[@]}"

capture=$work/capture.txt
if [ -n "$build" ]; then
  shown="${capture#"${build%/}/"} in the build folder"
else
  shown=$capture
fi
# Whatever the outcome, say where the guest's outputs are, tessarinctl's among them.
trap 'echo "capture file of the guest, what tessarinctl printed in its ctl-* sections: $shown"' EXIT
echo "booting $kernel under qemu (TCG unless TESSARIN_QEMU_ACCEL is set)"
start=$(date +%s)
"$repo/tools/qemu/boot.sh" --kernel "$work/vmlinux" --initrd "$work/initramfs.cpio" \
  --console "$work/console.log" --data "$capture" --timeout 240 || {
  echo "qemu failed or timed out; the guest console:"; cat "$work/console.log"; exit 1; }
echo "guest ran for $(( $(date +%s) - start )) s"

if ! grep -q '^@@@ done' "$capture"; then
  echo "the guest did not finish; its console:"; cat "$work/console.log"; exit 1
fi
TESSARIN_E2E_CAPTURE=$capture "$check"
