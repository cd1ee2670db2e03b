#!/bin/busybox sh
# tessarinctl's cases on one bench of emulated devices, run by the guest's ordinary user:
# writes each command's output and status to stdout between "@@@ begin BENCH.CASE.STREAM" and
# "@@@ end BENCH.CASE.STREAM rc=N" lines (STREAM: out, err), and first the user's uid.
#   ctl-cases.sh BENCH     (a name of ctl-benches)
#   ctl-cases.sh --as-root BENCH   (run by the guest's init as root before the bench starts)
if [ "$1" = --as-root ]; then
  case $2 in
    udevd-usb-group | udevd-arrivals)
      # The README's group rule in place of the packaged one, with the commands it gives.
      mkdir -p /etc/udev/rules.d &&
        cp /e2e/readme-group.rules /etc/udev/rules.d/70-tessarin-config.rules &&
        udevadm control --reload-rules && udevadm trigger --subsystem-match=hidraw
      ;;
  esac
  exit
fi
bench=$1

emit() {  # CASE RC: the sections of a command whose output is in /tmp/ctl.out and .err
  for stream in out err; do
    echo "@@@ begin $bench.$1.$stream"
    cat "/tmp/ctl.$stream"
    echo
    echo "@@@ end $bench.$1.$stream rc=$2"
  done
}

run() {  # CASE ARG...
  name=$1
  shift
  tessarinctl "$@" >/tmp/ctl.out 2>/tmp/ctl.err
  emit "$name" $?
}

# The same, and how long it took in seconds, in a section CASE.seconds.
timed() {  # CASE ARG...
  name=$1
  shift
  time -f %e -o /tmp/ctl.seconds tessarinctl "$@" >/tmp/ctl.out 2>/tmp/ctl.err
  rc=$?
  emit "$name" $rc
  echo "@@@ begin $bench.$name.seconds"
  cat /tmp/ctl.seconds
  echo "@@@ end $bench.$name.seconds rc=$rc"
}

wait_transfers() {  # FILE N PID: until FILE, the log of the run PID, shows N transfers
  # As long as the run lives: however slow the guest, the next step needs the run that far.
  while kill -0 "$3" 2>/dev/null; do
    n=$(grep -c 'Feature Report Data:' "$1" 2>/dev/null)
    [ "${n:-0}" -ge "$2" ] && return 0
    sleep 0.01
  done
  return 1
}

# A command's output kept in /tmp/NAME.out and .err, as a section CASE.
emit_kept() {  # NAME CASE RC
  cp "/tmp/$1.out" /tmp/ctl.out
  cp "/tmp/$1.err" /tmp/ctl.err
  emit "$2" "$3"
}

# A file the run wrote, as a section CASE.
emit_file() {  # CASE FILE
  echo "@@@ begin $bench.$1"
  cat "$2"
  echo "@@@ end $bench.$1 rc=$?"
}

node_of() {  # LABEL: the node of this bench's device with that label (its serial begins so)
  for uevent in /sys/class/hidraw/*/device/uevent; do
    if grep -q "^HID_UNIQ=tessarin-test-$1-" "$uevent"; then
      node=${uevent%/device/uevent}
      echo "/dev/${node##*/}"
      return
    fi
  done
}

port_of() {  # NODE: the USB port (BUS-PORT) of a USB device's hidraw node
  interface=$(readlink -f "/sys/class/hidraw/${1#/dev/}/device/..")
  interface=${interface##*/}
  echo "${interface%%:*}"
}

echo "@@@ begin $bench.uid"
id -u
echo "@@@ end $bench.uid rc=0"

case $bench in
  ctl-one)
    run scan scan --json
    run list list
    run write write --model ZL-B2 --host DOS
    run read read --json
    run unchanged write --model zl-b2 --host dos
    ;;
  ctl-two)
    run several read
    run all write --model ZL-A1 --host Linux --all
    ;;
  ctl-locked)
    run list list
    run write write --model ZL-A1 --host Linux
    ;;
  ctl-silent)
    # A run on the silent keyboard holds the kernel for its timeout; a run that configures the
    # healthy one starts meanwhile.
    silent=$(node_of silent) healthy=$(node_of keyboard)
    time -f %e -o /tmp/silent.seconds tessarinctl read --device "$silent" >/tmp/silent.out 2>/tmp/silent.err &
    beside=$!
    sleep 0.5
    timed healthy write --device "$healthy" --model ZL-A1 --host Linux
    wait $beside
    rc=$?
    emit_kept silent silent $rc
    echo "@@@ begin $bench.silent.seconds"
    cat /tmp/silent.seconds
    echo "@@@ end $bench.silent.seconds rc=$rc"
    ;;
  ctl-silent-watch)
    # Four healthy keyboards and a silent one, all attached when one watch starts.
    run watch watch --model ZL-A1 --host Linux --count 5 --timeout 20
    ;;
  ctl-faults)
    # Keyboards that answer short, with another command's bytes, slowly, or leave after saving.
    short=$(node_of short) foreign=$(node_of foreign) drops=$(node_of drops-after-save) slow=$(node_of slow)
    run short-three read --device "$short"
    run short-one read --device "$short"
    run foreign read --device "$foreign"
    run drops write --device "$drops" --model ZL-A1 --host Linux --json
    run slow read --device "$slow"
    ;;
  ctl-lock)
    # Two writers of different values at once; then a reader that may not wait while another
    # program holds the keyboard's lock.
    tessarinctl write --model ZL-A1 --host Linux --json >/tmp/first.out 2>/tmp/first.err &
    first=$!
    sleep 0.05
    tessarinctl write --model ZL-B4 --host Windows --json >/tmp/second.out 2>/tmp/second.err &
    second=$!
    wait $first
    rc=$?
    emit_kept first first $rc
    wait $second
    rc=$?
    emit_kept second second $rc
    # Another program holds the keyboard's lock as long as the reader needs, however slowly the
    # guest starts it; then a writer puts the keyboard back.
    node=$(node_of slow)
    tessarin-uhid-keyboard --hold-lock "$node" /tmp/release &
    holder=$!
    while [ ! -e /tmp/release.held ] && kill -0 $holder 2>/dev/null; do sleep 0.01; done
    run refused read --wait-lock 0
    touch /tmp/release
    wait $holder
    tessarinctl write --force --model ZL-B2 --host DOS >/tmp/holder.out 2>/tmp/holder.err
    emit_kept holder holder $?
    echo "@@@ begin $bench.holder.pid"
    echo $holder
    echo "@@@ end $bench.holder.pid rc=0"
    ;;
  ctl-signal)
    # SIGTERM once the write has reached the keyboard, while its settle delay runs.
    tessarinctl write --force --model ZL-A1 --host Linux --log /tmp/signal.log >/tmp/signal.out 2>/tmp/signal.err &
    writer=$!
    wait_transfers /tmp/signal.log 3 $writer
    kill -TERM $writer
    wait $writer
    rc=$?
    emit_kept signal sigterm $rc
    echo "@@@ begin $bench.sigterm.log"
    cat /tmp/signal.log
    echo "@@@ end $bench.sigterm.log rc=$rc"
    ;;
  ctl-pipe)
    # Output into a pipe whose reader is gone, as after `| head -n 1`: the reader has exited
    # before the run starts, so every line is lost, and the keyboards, the record and the log
    # must not be.
    mkfifo /tmp/pipe
    true </tmp/pipe &
    reader=$!
    exec 5>/tmp/pipe
    wait $reader
    tessarinctl watch --model ZL-A1 --host Linux --count 2 --timeout 8 --record /tmp/pipe.csv \
      --log /tmp/pipe-watch.log >&5 2>/tmp/ctl.err
    rc=$?
    : >/tmp/ctl.out
    emit watch $rc
    emit_file watch.csv /tmp/pipe.csv
    emit_file watch.log /tmp/pipe-watch.log
    tessarinctl write --all --model ZL-B2 --host DOS --log /tmp/pipe-write.log >&5 2>/tmp/ctl.err
    rc=$?
    exec 5>&-
    : >/tmp/ctl.out
    emit write $rc
    emit_file write.log /tmp/pipe-write.log
    ;;
  ctl-watch)
    # Keyboards plugged in while it waits, on the kernel's events: no udevd runs here.
    run watch watch --model ZL-A1 --host Linux --count 6 --timeout 8
    ;;
  udevd-uhid)
    # udevd's rules give the user the node (the guest's group rule for uhid keyboards), and
    # watch hears of the one plugged in later from udevd, after its rules ran.
    node=$(node_of keyboard)
    stat -c '%A %U %G' "$node" >/tmp/ctl.out 2>/tmp/ctl.err
    emit stat $?
    run watch watch --model ZL-A1 --host Linux --count 2 --timeout 10
    ;;
  udevd-burst)
    # Two hubs of 4, then a burst of 20: the search one keyboard's event starts finds the
    # others before udevd's rules gave them to the user; each waits for its own event.
    run watch watch --model ZL-A1 --host Linux --count 28 --timeout 20
    ;;
  udevd-usb-uaccess)
    # The packaged rule tags the USB keyboard's node uaccess; with no logind session in the
    # guest that grants nobody anything, and tessarinctl says what to do.
    node=$(node_of keyboard)
    udevadm info --query=property --name="$node" >/tmp/ctl.out 2>/tmp/ctl.err
    emit info $?
    stat -c '%A %U %G' "$node" >/tmp/ctl.out 2>/tmp/ctl.err
    emit stat $?
    run read read
    ;;
  udevd-usb-group)
    # The README's group rule gives the user the keyboard there and those plugged in later;
    # watch hears of each from udevd, after the rules ran.
    stat -c '%A %U %G' "$(node_of keyboard)" >/tmp/ctl.out 2>/tmp/ctl.err
    emit stat $?
    run watch watch --model ZL-A1 --host Linux --count 3 --timeout 12
    ;;
  udevd-arrivals)
    # The benchmark's (bench/kernel/arrival.sh): keyboards plugged in one at a time under watch.
    run watch watch --model ZL-A1 --host Linux --count 9 --timeout 20
    ;;
  usb-one)
    # A USB keyboard (usbhid through vhci-hcd) with its serial string and port.
    run scan scan --json
    run list list
    run write write --model ZL-B2 --host DOS --json
    run read read
    run by-port read --device "port:$(port_of /dev/hidraw0)" --json
    ;;
  usb-faults)
    # usbhid's answers to a short reply, an unplug between two requests, and a transfer that the
    # host controller fails as the keyboard goes (EPROTO).
    short=$(node_of short) between=$(node_of unplugs-between) fails=$(node_of fails-transfer)
    run short read --device "$short"
    run between write --device "$between" --model ZL-A1 --host Linux --json
    run fails write --device "$fails" --model ZL-A1 --host Linux --json
    ;;
  usb-watch)
    # USB keyboards plugged in while it waits, on the kernel's events (no udevd here): three,
    # one right after the other, each on a port of its own.
    run watch watch --model ZL-A1 --host Linux --count 4 --timeout 12
    ;;
  usb-silent)
    # A keyboard that never answers: usbhid gives up after its 5 s.
    timed silent read
    ;;
  usb-in-flight)
    # Unplugged with the write's request in flight: usbhid gives up on it after its 5 s.
    timed unplugging write --model ZL-A1 --host Linux --json
    ;;
  *) echo "ctl-cases.sh: no bench $bench" >&2; exit 2 ;;
esac
