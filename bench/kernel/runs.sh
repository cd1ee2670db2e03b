#!/bin/busybox sh
# Run by the bench guest's ordinary user beside the emulated keyboard: the static C program and
# each tessarinctl of /bench/labels in turn, first the write (which finds another configuration
# stored each time: the C program writes back the one the keyboard started with), then the
# start-up alone (--version). Prints "@@@ CASE NAME..." (the name of each command index) and
# then time-runs' lines; and, where strace is there, "@@@ syscalls CASE LABEL N": the system
# calls each tessarinctl makes before its first feature report.
#   runs.sh NODES [PHASE]   (the hidraw nodes present: the cases are named writeNODES[PHASE],
#                           startNODES; a PHASE times the write only)
nodes=$1 phase=${2:-}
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
echo "@@@ write$nodes$phase$writeNames"
# shellcheck disable=SC2086
time-runs "$rounds" $write
# The start-up does not depend on the devices present.
[ -z "$phase" ] || exit 0
if [ "$nodes" = 1 ]; then
  echo "@@@ start$nodes $startNames"
  # shellcheck disable=SC2086
  time-runs "$rounds" $start
fi
if [ -x /bin/strace ]; then
  for label in $labels; do
    /bin/five-transfers "$node" >/dev/null
    strace -f -o /tmp/trace "/bin/tessarinctl-$label" write --model ZL-A1 --host Linux >/dev/null 2>&1
    # Every call until the first HIDIOCSFEATURE (decoded by name or by its number, 0x48 0x06).
    calls=$(awk '/HIDIOCSFEATURE|0x48, 0x6,/ { print n; found = 1; exit }
                 !/^[0-9]+ +(\+\+\+|---)/ { ++n } END { if (!found) print "none" }' /tmp/trace)
    echo "@@@ syscalls write$nodes $label $calls"
  done
fi
