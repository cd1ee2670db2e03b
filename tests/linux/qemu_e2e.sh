#!/usr/bin/env bash
# The real-kernel test, in two steps so that several guests can run side by side:
#   qemu_e2e.sh prepare --work DIR --vendor 0xVVVV --guest-test BIN --emulator BIN --script BIN
#                       --ctl BIN
#     extracts Debian's kernel and builds the one initramfs that every guest boots (the guest
#     test, the uhid emulator, tessarin-script and tessarinctl, the scenarios and benches);
#   qemu_e2e.sh run --prepared DIR --work DIR --items NAME,NAME... --check BIN [--build DIR]
#     boots it in a folder of its own, running only the named items of the guest's init, then
#     checks what that guest wrote.
# Exit 77 (skipped) when qemu, busybox or a kernel with uhid is not installed; a run whose
# prepare step was skipped is skipped for the same reason. The output names the capture file
# relative to the build folder DIR, when given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

skip() { echo "SKIPPED: $* (the real-kernel test needs qemu-system-x86, busybox-static, linux-image-amd64)"; exit 77; }

step=${1:-}
shift || true
work= vendor= guest= emulator= script= ctl= check= build= prepared= items=
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2 ;; --vendor) vendor=$2 ;; --guest-test) guest=$2 ;;
    --emulator) emulator=$2 ;; --script) script=$2 ;; --ctl) ctl=$2 ;; --check) check=$2 ;;
    --build) build=$2 ;; --prepared) prepared=$2 ;; --items) items=$2 ;;
    *) echo "qemu_e2e.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$work" ] || { echo "qemu_e2e.sh: --work is required" >&2; exit 2; }

prepare() {
  rm -f "$work/skipped" "$work/initramfs.cpio"
  mkdir -p "$work"
  # The reason is kept for the runs, which skip too.
  why() { echo "$*" >"$work/skipped"; skip "$*"; }
  command -v qemu-system-x86_64 >/dev/null || why "qemu-system-x86_64 not found"
  command -v busybox >/dev/null || why "busybox not found"
  command -v cpio >/dev/null || why "cpio not found"
  found=$("$repo/tools/qemu/find-kernel.sh") || why "no readable /boot/vmlinuz-* with a uhid module"
  read -r kernel modules <<<"$found"

  if [ ! -s "$work/vmlinux" ] || [ "$kernel" -nt "$work/vmlinux" ]; then
    "$repo/tools/qemu/extract-vmlinux.sh" "$kernel" "$work/vmlinux"
  fi
  echo "$kernel" >"$work/kernel"
  echo "$vendor" >"$work/vendor"
  touch "$work/guest-marker"

  files=(--file "$work/vendor:/e2e/vendor" --file "$work/guest-marker:/etc/tessarin-test-guest"
         --file "$here/e2e/scenarios:/e2e/scenarios"
         --file "$here/e2e/ctl-benches:/e2e/ctl-benches" --file "$here/e2e/ctl-cases.sh:/e2e/ctl-cases.sh")
  while read -r name _; do
    [ -n "$name" ] && files+=(--file "$here/e2e/$name.json:/e2e/$name.json")
  done <"$here/e2e/scenarios"

  "$repo/tools/qemu/make-initramfs.sh" --out "$work/initramfs.cpio.new" --init "$here/e2e/init" \
    --modules "$modules" --module hid --module uhid --module hid-generic \
    --bin "$guest" --bin "$emulator" --bin "$script" --bin "$ctl" "${files[@]}"
  mv "$work/initramfs.cpio.new" "$work/initramfs.cpio"
}

run() {
  [ -n "$prepared" ] && [ -n "$items" ] && [ -n "$check" ] ||
    { echo "qemu_e2e.sh run: --prepared, --items and --check are required" >&2; exit 2; }
  [ ! -f "$prepared/skipped" ] || skip "$(cat "$prepared/skipped")"
  [ -s "$prepared/initramfs.cpio" ] || { echo "no initramfs in $prepared: its prepare step failed" >&2; exit 1; }
  mkdir -p "$work"
  capture=$work/capture.txt
  if [ -n "$build" ]; then
    shown="${capture#"${build%/}/"} in the build folder"
  else
    shown=$capture
  fi
  # Whatever the outcome, say where the guest's outputs are, tessarinctl's among them.
  trap 'echo "capture file of the guest, what tessarinctl printed in its ctl-* sections: $shown"' EXIT
  echo "booting $(cat "$prepared/kernel") under qemu (TCG unless TESSARIN_QEMU_ACCEL is set): $items"
  start=$(date +%s)
  "$repo/tools/qemu/boot.sh" --kernel "$prepared/vmlinux" --initrd "$prepared/initramfs.cpio" \
    --console "$work/console.log" --data "$capture" --timeout 240 --append "tessarin.run=$items" || {
    echo "qemu failed or timed out; the guest console:"; cat "$work/console.log"; exit 1; }
  echo "guest ran for $(( $(date +%s) - start )) s"

  if ! grep -q '^@@@ done' "$capture"; then
    echo "the guest did not finish; its console:"; cat "$work/console.log"; exit 1
  fi
  TESSARIN_E2E_CAPTURE=$capture "$check"
}

case $step in
  prepare) prepare ;;
  run) run ;;
  *) echo "usage: qemu_e2e.sh prepare|run OPTION..." >&2; exit 2 ;;
esac
