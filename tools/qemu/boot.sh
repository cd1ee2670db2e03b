#!/usr/bin/env bash
# Boots a kernel with an initramfs under qemu, headless: the console on ttyS0 goes to a log
# file, and whatever the guest writes to ttyS1 to a data file. Uses TCG unless
# TESSARIN_QEMU_ACCEL names another accelerator (the nested /dev/kvm of some machines cannot
# run a normal kernel).
#   boot.sh --kernel VMLINUX --initrd CPIO --console LOG --data FILE [--timeout SECONDS]
#           [--append WORDS]   (more of the kernel's command line, for the guest's init)
#           [--share TAG=DIR]...  (DIR read-only over 9p, for the guest to mount by TAG)
set -euo pipefail

kernel= initrd= console= data= timeout=240 append=
shares=()
while [ $# -gt 0 ]; do
  case $1 in
    --kernel) kernel=$2; shift 2 ;;
    --initrd) initrd=$2; shift 2 ;;
    --console) console=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --append) append=$2; shift 2 ;;
    --share) shares+=(-virtfs "local,path=${2#*=},mount_tag=${2%%=*},security_model=none,readonly=on"); shift 2 ;;
    *) echo "boot.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$kernel" ] && [ -n "$initrd" ] && [ -n "$console" ] && [ -n "$data" ] ||
  { echo "boot.sh: --kernel, --initrd, --console and --data are required" >&2; exit 2; }

: >"$data"
# An ELF vmlinux boots through qemu's PVH entry, much faster than a bzImage through the BIOS.
# no_timer_check: on a loaded machine the emulated timer can miss the kernel's early check of
# its IO-APIC route, which then panics ("IO-APIC + timer doesn't work!").
timeout --foreground "$timeout" qemu-system-x86_64 \
  -accel "${TESSARIN_QEMU_ACCEL:-tcg}" -m 1024 -smp 1 \
  -nodefaults -display none -no-reboot \
  -serial "file:$console" -serial "file:$data" \
  -kernel "$kernel" -initrd "$initrd" "${shares[@]}" \
  -append "console=ttyS0 quiet panic=-1 no_timer_check${append:+ $append}"
