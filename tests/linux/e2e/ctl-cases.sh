#!/bin/busybox sh
# tessarinctl's cases on one bench of emulated devices, run by the guest's ordinary user:
# writes each command's output and status to stdout between "@@@ begin BENCH.CASE.STREAM" and
# "@@@ end BENCH.CASE.STREAM rc=N" lines (STREAM: out, err), and first the user's uid.
#   ctl-cases.sh BENCH     (a name of ctl-benches)
bench=$1

run() {  # CASE ARG...
  name=$1
  shift
  tessarinctl "$@" >/tmp/ctl.out 2>/tmp/ctl.err
  rc=$?
  for stream in out err; do
    echo "@@@ begin $bench.$name.$stream"
    cat "/tmp/ctl.$stream"
    echo
    echo "@@@ end $bench.$name.$stream rc=$rc"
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
  *) echo "ctl-cases.sh: no bench $bench" >&2; exit 2 ;;
esac
