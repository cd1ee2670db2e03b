#!/usr/bin/env bash
# From a USB keyboard's arrival to watch's first request to it, with systemd-udevd in the guest:
# boots the real-kernel test's initramfs (built here by tests/linux/qemu_e2e.sh prepare) with
# udevd, runs its udevd-arrivals bench (watch as the ordinary user, keyboards plugged in one
# at a time, their access given by the README's group rule) and prints, over the keyboards
# plugged in later, the time from their node's creation (as the emulator hears of it through
# inotify on /dev) to the first feature request that reached them. Exit 77 (skipped) without
# qemu, busybox, udev or a kernel with uhid.
#   arrival.sh --work DIR --vendor 0xVVVV --guest-test BIN --conformance BIN --emulator BIN
#              --script BIN --ctl BIN --rule FILE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

work= args=()
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2 ;;
    --vendor | --guest-test | --conformance | --emulator | --script | --ctl | --rule) args+=("$1" "$2") ;;
    *) echo "arrival.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$work" ] || { echo "arrival.sh: --work is required" >&2; exit 2; }

"$repo/tests/linux/qemu_e2e.sh" prepare --work "$work/prepared" "${args[@]}"
[ ! -f "$work/prepared/no-udevd" ] || { echo "SKIPPED: $(cat "$work/prepared/no-udevd")"; exit 77; }
capture=$work/capture.txt
echo "booting the real-kernel guest with udevd (TCG unless TESSARIN_QEMU_ACCEL is set)"
"$repo/tools/qemu/boot.sh" --kernel "$work/prepared/vmlinux" --initrd "$work/prepared/initramfs.cpio" \
  --console "$work/console.log" --data "$capture" --timeout 240 \
  --append "tessarin.run=udevd-arrivals tessarin.udevd=1" || {
  echo "qemu failed or timed out; the guest console:"; cat "$work/console.log"; exit 1; }
grep -q '^@@@ end udevd-arrivals.watch.out rc=0' "$capture" || {
  echo "watch did not configure every keyboard; what the guest wrote:"; cat "$capture"; exit 1; }

python3 - "$capture" <<'EOF'
import json, re, statistics, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
devices = json.loads(re.search(r"@@@ begin udevd-arrivals\.devices\n(.*?)\n@@@ end", text, re.S).group(1))["devices"]
# The first keyboard is there before watch starts: its first request says nothing of arrivals.
waits = sorted((d["transfers"][0]["atMicroseconds"] - d["nodeCreatedAtMicroseconds"]) / 1000
               for d in devices[1:] if d["transfers"] and d["nodeCreatedAtMicroseconds"] is not None)
if len(waits) != len(devices) - 1:
    sys.exit("a keyboard plugged in later has no node creation or no request on record")
print(f"node created to first request under udevd, {len(waits)} USB keyboards plugged in one at a time:")
p90 = waits[min(len(waits) - 1, round(0.9 * (len(waits) - 1)))]
print(f"  median {statistics.median(waits):.1f} ms  p90 {p90:.1f} ms  shortest {min(waits):.1f} ms  "
      f"longest {max(waits):.1f} ms")
EOF
