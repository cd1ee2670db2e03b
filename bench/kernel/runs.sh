#!/bin/busybox sh
# Run by the bench guest's ordinary user beside the emulated keyboard: the static C program and
# each tessarinctl of /bench/labels in turn, first the write (which finds another configuration
# stored each time: the C program writes back the one the keyboard started with), then the
# start-up alone (--version). Prints "@@@ CASE NAME..." (the name of each command index) and
# then time-runs' lines.
for uevent in /sys/class/hidraw/*/device/uevent; do
  grep -q '^HID_UNIQ=tessarin-test-keyboard-' "$uevent" && node=/dev/$(basename "${uevent%/device/uevent}")
done
[ -n "$node" ] || { echo "runs.sh: the emulated keyboard has no hidraw node" >&2; exit 1; }
rounds=$(cat /bench/rounds)
labels=$(cat /bench/labels)

# Each write after a run of the C program, so that each finds a difference to write.
write= start="-- /bin/five-transfers --version" writeNames= startNames=five-transfers
for label in $labels; do
  write="$write -- /bin/five-transfers $node -- /bin/tessarinctl-$label write --model ZL-A1 --host Linux"
  start="$start -- /bin/tessarinctl-$label --version"
  writeNames="$writeNames five-transfers $label" startNames="$startNames $label"
done
echo "@@@ write$writeNames"
# shellcheck disable=SC2086
time-runs "$rounds" $write
echo "@@@ start $startNames"
# shellcheck disable=SC2086
time-runs "$rounds" $start
