#!/usr/bin/env bash
# The real-kernel test, in two steps so that several guests can run side by side:
#   qemu_e2e.sh prepare --work DIR --vendor 0xVVVV --guest-test BIN --conformance BIN
#                       --emulator BIN --script BIN --ctl BIN --rule FILE
#                       [--module NAME]... [--file SOURCE:DEST]...
#     extracts Debian's kernel and builds the one initramfs that every guest boots (the guest
#     test, the hidraw backend's conformance suite, the emulator of uhid and USB keyboards with the modules for both, tessarin-script
#     and tessarinctl, the scenarios and benches, and systemd-udevd with Debian's rules and
#     the packaged rule FILE, when udev is installed; more modules and files for a suite that
#     needs them);
#   qemu_e2e.sh run --prepared DIR --work DIR --items NAME,NAME... --check BIN [--build DIR]
#                   [--udevd] [--share TAG=DIR]... [--timeout SECONDS]
#     boots it in a folder of its own, running only the named items of the guest's init (after
#     starting udevd, with --udevd; with host folders shared read-only), then checks what that
#     guest wrote.
# Exit 77 (skipped) when qemu, busybox or a kernel with uhid is not installed; a run whose
# prepare step was skipped is skipped for the same reason. The output names the capture file
# relative to the build folder DIR, when given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

skip() { echo "SKIPPED: $* (the real-kernel test needs qemu-system-x86, busybox-static, linux-image-amd64)"; exit 77; }

step=${1:-}
shift || true
work= vendor= guest= conformance= emulator= script= ctl= check= build= prepared= items= rule= udevd=0 timeout=240
more=() shares=()
while [ $# -gt 0 ]; do
  case $1 in
    --udevd) udevd=1; shift; continue ;;
    --work) work=$2 ;; --vendor) vendor=$2 ;; --guest-test) guest=$2 ;; --conformance) conformance=$2 ;;
    --emulator) emulator=$2 ;; --script) script=$2 ;; --ctl) ctl=$2 ;; --check) check=$2 ;;
    --build) build=$2 ;; --prepared) prepared=$2 ;; --items) items=$2 ;; --rule) rule=$2 ;;
    --module) more+=(--module "$2") ;; --file) more+=(--file "$2") ;; --share) shares+=(--share "$2") ;;
    --timeout) timeout=$2 ;;
    *) echo "qemu_e2e.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$work" ] || { echo "qemu_e2e.sh: --work is required" >&2; exit 2; }
[ "$step" != prepare ] || [ -n "$rule" ] || { echo "qemu_e2e.sh prepare: --rule is required" >&2; exit 2; }
[ "$step" != prepare ] || [ -n "$conformance" ] ||
  { echo "qemu_e2e.sh prepare: --conformance is required" >&2; exit 2; }

prepare() {
  rm -f "$work/skipped" "$work/no-udevd" "$work/initramfs.cpio"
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

  # systemd-udevd is udevadm called by that name; the rules are udev's and systemd's own (not
  # whatever else this machine installed), the packaged one, and the README's group rule for
  # the guest to install as a site would. A guest without udevd has no rule installed: they
  # wait in /e2e/udev until its init starts udevd.
  udev=()
  udevadm=$(command -v udevadm || true)
  if [ -n "$udevadm" ] && [ -x /lib/systemd/systemd-udevd ] && command -v dpkg >/dev/null; then
    udev=(--bin-at "$udevadm:/bin/udevadm" --link /bin/udevadm:/lib/systemd/systemd-udevd
          --file "$rule:/e2e/udev/rules.d/70-tessarin-config.rules")
    for f in $(dpkg -L udev systemd 2>/dev/null | grep '^/lib/udev/rules\.d/.*\.rules$'); do
      [ "$(basename "$f")" = 70-tessarin-config.rules ] || udev+=(--file "$f:/e2e/udev/rules.d/${f##*/}")
    done
    lower=$(printf '%04x' "$((vendor))")
    grep -m1 '^KERNEL=="hidraw\*".*GROUP="tessarin"' "$repo/README.md" | sed "s/vvvv/$lower/" >"$work/readme-group.rules"
    [ -s "$work/readme-group.rules" ] || { echo "qemu_e2e.sh: no group rule in the README" >&2; exit 1; }
    # uhid keyboards have no USB parent, so no USB attribute matches them: this gives them the
    # README rule's group and mode, for the tests of other things under udevd.
    printf '%s\n' "KERNEL==\"hidraw*\", DEVPATH==\"/devices/virtual/misc/uhid/*\", KERNELS==\"0003:$(printf '%04X' "$((vendor))"):4000.*\", GROUP=\"tessarin\", MODE=\"0660\"" \
      >"$work/uhid-group.rules"
    udev+=(--file "$work/readme-group.rules:/e2e/readme-group.rules"
           --file "$work/uhid-group.rules:/e2e/udev/rules.d/70-tessarin-test-uhid.rules")
  else
    echo "udev (udevadm, /lib/systemd/systemd-udevd, dpkg) is not installed" >"$work/no-udevd"
  fi

  "$repo/tools/qemu/make-initramfs.sh" --out "$work/initramfs.cpio.new" --init "$here/e2e/init" \
    --modules "$modules" --module hid --module uhid --module hid-generic \
    --module usbip-core --module vhci-hcd --module usbhid \
    --bin "$guest" --bin "$conformance" --bin "$emulator" --bin "$script" --bin "$ctl" "${files[@]}" "${udev[@]}" "${more[@]}"
  mv "$work/initramfs.cpio.new" "$work/initramfs.cpio"
}

run() {
  [ -n "$prepared" ] && [ -n "$items" ] && [ -n "$check" ] ||
    { echo "qemu_e2e.sh run: --prepared, --items and --check are required" >&2; exit 2; }
  [ ! -f "$prepared/skipped" ] || skip "$(cat "$prepared/skipped")"
  [ -s "$prepared/initramfs.cpio" ] || { echo "no initramfs in $prepared: its prepare step failed" >&2; exit 1; }
  [ "$udevd" = 0 ] || [ ! -f "$prepared/no-udevd" ] || skip "$(cat "$prepared/no-udevd")"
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
    --console "$work/console.log" --data "$capture" --timeout "$timeout" "${shares[@]}" --append "tessarin.run=$items tessarin.udevd=$udevd" || {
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
