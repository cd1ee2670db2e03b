#!/bin/sh
# The Windows programs on the guest's keyboard through Wine's HID stack (setupapi, hid.dll,
# hidclass, winebus, hidraw), beside the Linux build's same commands for the comparison; run by
# wine-guest.sh beside the emulated keyboard.   wine-cases.sh uhid|usb
# Each command's output and status goes to stdout between "@@@ begin wine.CASE.STREAM" and
# "@@@ end wine.CASE.STREAM rc=N" lines (STREAM: out, err, log; CASE begins with "usb." for the
# USB keyboard). The keyboard starts at ZL-B2 DOS (0x45); the Linux build puts it back there
# after each Windows program, so that every program meets the keyboard in the same state. The
# uhid keyboard gets every program, the USB one (usbhid through vhci-hcd) tessarinctl's.
export WINEPREFIX=/wine/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME=/tmp DISPLAY=:7
win=/e2e/wine
bus=$1
prefix=wine.
[ "$bus" = uhid ] || prefix=wine.$bus.
ids="vendor 0x$(printf '%04X' "$(cat /e2e/vendor)")  product 0x4000"

emit() {  # CASE RC: the sections of a command whose output is in /tmp/case.out, .err, .log
  for stream in out err log; do
    echo "@@@ begin $prefix$1.$stream"
    [ -f "/tmp/case.$stream" ] && cat "/tmp/case.$stream"
    echo
    echo "@@@ end $prefix$1.$stream rc=$2"
  done
  rm -f /tmp/case.log
}
# The CR of Windows' text-mode line ends is dropped, as tools/wine/wine-run.sh does.
run() {  # CASE PROGRAM ARG... (PROGRAM: a Linux one in /guest, or ARCH/NAME.exe under Wine)
  name=$1 program=$2
  shift 2
  case $program in
    */*.exe) wine "$win/$program" "$@" >/tmp/case.raw 2>/tmp/case.err ;;
    *) "/guest/$program" "$@" >/tmp/case.raw 2>/tmp/case.err ;;
  esac
  rc=$?
  tr -d '\r' </tmp/case.raw >/tmp/case.out
  [ -f /tmp/case.log ] && tr -d '\r' </tmp/case.log >/tmp/case.lf && mv /tmp/case.lf /tmp/case.log
  emit "$name" $rc
}
again() {  # the keyboard back at its start, by the Linux build
  /guest/tessarinctl write --model ZL-B2 --host DOS >/dev/null 2>&1 || echo "wine-cases: the keyboard could not be put back" >&2
}
mark() { echo "@@@ begin ${prefix}at.$1"; cut -d' ' -f1 /proc/uptime; echo "@@@ end ${prefix}at.$1 rc=0"; }
# The session ends before the emulator destroys the keyboards: winebus spins on a gone node.
end() {
  wineserver -k
  [ -z "${xvfb:-}" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
  mark end
  exit 0
}

mark start
# The display first: a session that starts before Xvfb takes connections may hang for minutes,
# and with it the device notifications. Xvfb writes its number to -displayfd once it does.
Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp -displayfd 3 3>/tmp/xvfb.ready >/tmp/xvfb.log 2>&1 &
xvfb=$!
i=0
until [ -s /tmp/xvfb.ready ]; do
  i=$((i + 1))
  [ $i -lt 600 ] || { echo "wine-cases: Xvfb did not start: $(cat /tmp/xvfb.log)" >&2; break; }
  sleep 0.1
done
# The session's start, then Wine's HID stack finding the keyboard (winebus adds hidraw nodes
# after the session began): each try is one run of the program, at most 60.
wineboot >/tmp/wineboot.log 2>&1
mark session
i=0
until wine "$win/x64/tessarinctl.exe" scan 2>/dev/null | grep -q "$ids"; do
  i=$((i + 1))
  [ $i -lt 60 ] || { echo "wine-cases: Wine's HID stack never showed the keyboard" >&2; break; }
done
mark found

# tessarinctl: the Linux build, then each Windows one, the same write from the same state.
run linux.write tessarinctl write --model ZL-A1 --host Linux --json --log /tmp/case.log
again
if [ "$bus" = usb ]; then
  run x86.scan x86/tessarinctl.exe scan --json
  run x86.write x86/tessarinctl.exe write --model ZL-A1 --host Linux --json --log 'Z:\tmp\case.log'
  end
fi
for arch in x86 x64; do
  run "$arch.scan" "$arch/tessarinctl.exe" scan --json
  run "$arch.list" "$arch/tessarinctl.exe" list
  run "$arch.write" "$arch/tessarinctl.exe" write --model ZL-A1 --host Linux --json --log 'Z:\tmp\case.log'
  run "$arch.read" "$arch/tessarinctl.exe" read --json
  again
done
mark ctl

# The scenario through tessarin-script, Linux and Windows, and through the window itself.
run linux.script tessarin-script "$win/write-read.json"
again
run x86.script x86/tessarin-script.exe 'Z:\e2e\wine\write-read.json'
again
mark script
run x86.window x86/tessarin-window-driver.exe 'Z:\e2e\wine\x86\tessarin-config.exe' ZL-A3 Linux \
  WriteConfiguration ZL-B3 DOS ReadConfiguration
mark window

# watch: the keyboard there is configured, then one plugged in later (the emulator plugs it
# once /tmp/plug-second exists, after watch showed the first); ends at its count.
wine "$win/x86/tessarinctl.exe" watch --model ZL-B4 --host Windows --count 2 --timeout 120 \
  >/tmp/watch.raw 2>/tmp/case.err &
watch=$!
i=0
until grep -q 'written' /tmp/watch.raw 2>/dev/null; do
  i=$((i + 1))
  if [ $i -ge 1200 ] || ! kill -0 $watch 2>/dev/null; then break; fi
  sleep 0.1
done
touch /tmp/plug-second
wait $watch
rc=$?
tr -d '\r' </tmp/watch.raw >/tmp/case.out
emit x86.watch $rc
mark watch
end
