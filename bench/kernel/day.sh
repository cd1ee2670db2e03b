#!/usr/bin/env bash
# A day at the bench on the real kernel: boots the real-kernel test's guest (its initramfs built
# here by tests/linux/qemu_e2e.sh prepare) and runs its uhid-day item, `watch` as the ordinary
# user while the emulator plugs uhid keyboards in hubs of 4, each hub once watch configured
# the one before and it was unplugged (the kernel reuses the hidraw minors). Twice: without
# udevd (the kernel's events) and with it (udevd's, the rules deciding access). For each it
# prints the arrivals, whether every keyboard got exactly one OK line and one OK row of the
# record, watch's resident memory after the first hub and after the last, and the time from a
# node's creation (as the emulator hears of it through inotify on /dev) to the first feature
# request that reached its keyboard. Exit 1 when a keyboard was not configured exactly once;
# 77 (skipped) without qemu, busybox or a kernel with uhid (the udevd run alone without udev).
#   day.sh --work DIR --vendor 0xVVVV --guest-test BIN --conformance BIN --emulator BIN
#          --script BIN --ctl BIN --rule FILE [--arrivals N] [--timeout SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

# Under TCG on one guest processor (load 9-31 on 15 cores) a day of 200 took 50-53 s a boot.
work= arrivals=200 timeout=240 args=()
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2 ;; --arrivals) arrivals=$2 ;; --timeout) timeout=$2 ;;
    --vendor | --guest-test | --conformance | --emulator | --script | --ctl | --rule) args+=("$1" "$2") ;;
    *) echo "day.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$work" ] || { echo "day.sh: --work is required" >&2; exit 2; }
case $arrivals in '' | *[!0-9]* | 0) echo "day.sh: --arrivals takes a positive number" >&2; exit 2 ;; esac

"$repo/tests/linux/qemu_e2e.sh" prepare --work "$work/prepared" "${args[@]}"
for udevd in 0 1; do
  if [ "$udevd" = 1 ] && [ -f "$work/prepared/no-udevd" ]; then
    echo "SKIPPED with udevd: $(cat "$work/prepared/no-udevd")"
    continue
  fi
  run=$work/udevd$udevd
  mkdir -p "$run"
  echo "booting the real-kernel guest, udevd=$udevd, $arrivals arrivals (TCG unless TESSARIN_QEMU_ACCEL is set)"
  start=$(date +%s)
  "$repo/tools/qemu/boot.sh" --kernel "$work/prepared/vmlinux" --initrd "$work/prepared/initramfs.cpio" \
    --console "$run/console.log" --data "$run/capture.txt" --timeout "$timeout" \
    --append "tessarin.run=uhid-day tessarin.udevd=$udevd tessarin.day=$arrivals" || {
    echo "qemu failed or timed out after $(( $(date +%s) - start )) s; the guest console:"
    cat "$run/console.log"; exit 1; }
  echo "guest ran for $(( $(date +%s) - start )) s"
  grep -q '^@@@ done' "$run/capture.txt" || {
    echo "the guest did not finish; what it wrote:"; cat "$run/capture.txt"; exit 1; }

  python3 - "$run/capture.txt" "$arrivals" "$udevd" <<'EOF'
import collections, csv, io, json, re, statistics, sys

text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
arrivals, udevd = int(sys.argv[2]), sys.argv[3] == "1"


def section(name):
    found = re.search(r"^@@@ begin " + re.escape(name) + r"\n(.*?)\n?@@@ end " + re.escape(name) + r" rc=(\d+)$",
                      text, re.S | re.M)
    if not found:
        sys.exit(f"the guest wrote no {name} section")
    return found.group(1), int(found.group(2))


out, rc = section("uhid-day.out")
problems = []
if rc != 0:
    problems.append(f"the emulator or watch ended with status {rc}: " + section("uhid-day.err")[0].strip()[-2000:])
report = json.loads(section("uhid-day.devices")[0])
devices, day = report.get("devices", []), report.get("day", {})
serials = [d["serial"] for d in devices]
if len(devices) != arrivals:
    problems.append(f"{len(devices)} keyboards plugged in, not {arrivals}")

# Each keyboard exactly once: one OK line and one OK row of the record, nothing failed.
lines = collections.Counter(re.search(r"serial (\S+)", l).group(1) for l in out.splitlines() if l.startswith("OK "))
failed = [l for l in out.splitlines() if l.startswith("FAIL")]
rows = list(csv.DictReader(io.StringIO(section("uhid-day.csv")[0].replace("\r\n", "\n"))))
recorded = collections.Counter(r["serial"] for r in rows if r["result"] == "OK")
for what, counts in (("OK lines", lines), ("OK rows of the record", recorded)):
    wrong = {s: counts[s] for s in serials if counts[s] != 1}
    strangers = set(counts) - set(serials)
    if wrong or strangers:
        problems.append(f"{what}: not exactly one for {len(wrong)} keyboards {dict(list(wrong.items())[:5])}"
                        + (f", and for serials never plugged in {sorted(strangers)[:5]}" if strangers else ""))
if failed:
    problems.append(f"{len(failed)} FAIL lines, the first: {failed[0]}")
if len(rows) != len(devices):
    problems.append(f"{len(rows)} rows in the record for {len(devices)} keyboards")

waits = sorted((d["transfers"][0]["atMicroseconds"] - d["nodeCreatedAtMicroseconds"]) / 1000
               for d in devices if d["transfers"] and d["nodeCreatedAtMicroseconds"] is not None)
if len(waits) != len(devices):
    problems.append(f"{len(devices) - len(waits)} keyboards have no node creation or no request on record")

how = "under udevd" if udevd else "without udevd (the kernel's events)"
if problems:
    print(f"the day {how} failed:", *problems, sep="\n  ")
    sys.exit(1)
first, last = day["residentKiBAfterFirstHub"], day["residentKiBAfterLastHub"]
p90 = waits[min(len(waits) - 1, round(0.9 * (len(waits) - 1)))]
print(f"a day of {len(devices)} uhid keyboards in hubs of {day['hub']} {how}:")
print(f"  configured exactly once: {len(devices)} of {len(devices)} (one OK line and one OK row each)")
print(f"  watch's resident memory: {first} KiB after the first hub, {last} KiB after the last ({last - first:+d} KiB)")
print(f"  node created to first request: median {statistics.median(waits):.1f} ms  p90 {p90:.1f} ms  "
      f"shortest {min(waits):.1f} ms  longest {max(waits):.1f} ms")
EOF
done
