#!/bin/busybox sh
# tessarinctl's cases on one bench of emulated devices, run by the guest's ordinary user:
# writes each command's output and status to stdout between "@@@ begin BENCH.CASE.STREAM" and
# "@@@ end BENCH.CASE.STREAM rc=N" lines (STREAM: out, err), and first the user's uid.
#   ctl-cases.sh BENCH     (a name of ctl-benches)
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

node_of() {  # LABEL: the node of this bench's device with that label (its serial begins so)
  for uevent in /sys/class/hidraw/*/device/uevent; do
    if grep -q "^HID_UNIQ=tessarin-test-$1-" "$uevent"; then
      node=${uevent%/device/uevent}
      echo "/dev/${node##*/}"
      return
    fi
  done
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
    # A run on the silent keyboard holds the kernel for its timeout; a run on the healthy one
    # starts meanwhile. What each says and how long the healthy one takes is recorded.
    silent=$(node_of silent) healthy=$(node_of keyboard)
    time -f %e -o /tmp/silent.seconds tessarinctl read --device "$silent" >/tmp/silent.out 2>/tmp/silent.err &
    beside=$!
    sleep 0.5
    timed healthy read --device "$healthy"
    wait $beside
    rc=$?
    cp /tmp/silent.out /tmp/ctl.out
    cp /tmp/silent.err /tmp/ctl.err
    emit silent $rc
    echo "@@@ begin $bench.silent.seconds"
    cat /tmp/silent.seconds
    echo "@@@ end $bench.silent.seconds rc=$rc"
    ;;
  ctl-faults)
    # Today's tool on keyboards that answer short, foreign or slowly, or leave after saving.
    short=$(node_of short) foreign=$(node_of foreign) drops=$(node_of drops-after-save) slow=$(node_of slow)
    run short-three read --device "$short"
    run short-one read --device "$short"
    run foreign read --device "$foreign"
    run drops write --device "$drops" --model ZL-A1 --host Linux
    run slow read --device "$slow"
    ;;
  *) echo "ctl-cases.sh: no bench $bench" >&2; exit 2 ;;
esac
