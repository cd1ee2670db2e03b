#!/usr/bin/env bash
# tessarinctl.exe on Wine's real hid.dll and setupapi.dll: scan lists Wine's two HID interfaces
# (a mouse and a keyboard of vendor 845E, neither the configurable keyboard), list finds no
# keyboard (3, with the message); and tessarinctl-sim.exe gives a Windows build's statuses.
#   ctl_under_wine.sh WINE_RUN --prefix=DIR TESSARINCTL.exe TESSARINCTL_SIM.exe WORK_DIR
set -u
run=("$1" "$2")
ctl=$3
sim=$4
work=$5
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# check NAME EXPECTED_STATUS COMMAND...: runs it, keeps stdout and stderr in $out and $err.
check() {
    local name=$1 want=$2
    shift 2
    "${run[@]}" "$@" >"$work/out" 2>"$work/err"
    local status=$?
    # Text-mode line ends: the CR goes.
    out=$(tr -d '\r' <"$work/out")
    err=$(tr -d '\r' <"$work/err")
    [ "$status" -eq "$want" ] || fail "$name: exit $status, expected $want; stdout: $out; stderr: $err"
}

wine_hid='\\\\\?\\hid#vid_845e&pid_000[12]#0&0000&0&0#\{4d1e55b2-f16f-11cf-88cb-001111000030\}'

check scan 0 "$ctl" scan
[ "$(printf '%s\n' "$out" | wc -l)" -eq 2 ] || fail "scan: expected two lines, got: $out"
# Wine gives its own interfaces the serial number 0000 and no location, so no port.
printf '%s\n' "$out" | grep -Eq "^${wine_hid//000\[12\]/0001}  serial 0000  vendor 0x845E  product 0x0001  version 0x0000  usage page 0x0001  usage 0x0002  feature report 0 bytes  opened$" ||
    fail "scan: Wine's mouse is not listed as expected: $out"
printf '%s\n' "$out" | grep -Eq "^${wine_hid//000\[12\]/0002}  serial 0000  vendor 0x845E  product 0x0002  version 0x0000  usage page 0x0001  usage 0x0006  feature report 0 bytes  opened$" ||
    fail "scan: Wine's keyboard is not listed as expected: $out"
printf '%s\n' "$out" | grep -q '\[keyboard\]' && fail "scan: a Wine interface is marked as the keyboard"

check scan_json 0 "$ctl" scan --json
[ "$(printf '%s' "$out" | grep -c '"keyboard": false')" -eq 2 ] || fail "scan --json: $out"
printf '%s' "$out" | grep -q '"usage": "0x0006"' || fail "scan --json: no keyboard usage: $out"

check list 3 "$ctl" list
[ -z "$out" ] || fail "list: printed on stdout: $out"
[[ $err == "tessarinctl: no keyboard with vendor 0x"*" and product 0x4000"*"; \`tessarinctl scan\` lists what is attached" ]] ||
    fail "list: unexpected message: $err"

check write_usage 2 "$ctl" write --model ZL-C1 --host Linux
[[ $err == *"the models are ZL-A1, ZL-A2, ZL-A3, ZL-B1, ZL-B2, ZL-B3, ZL-B4"* ]] || fail "write_usage: $err"

check version 0 "$ctl" --version
[[ $out == "tessarinctl "* ]] || fail "version: $out"
# A placeholder build tells a Windows user where Windows shows the maker's ID.
if [[ $out == *"placeholder vendor ID"* ]]; then
    [[ $out == *"Device Manager shows in the keyboard's Hardware Ids as VID_vvvv"* && $out != *lsusb* ]] ||
        fail "version: no Device Manager hint: $out"
fi

# The simulated bus: a Write that is verified, and a keyboard that cannot be opened.
cat >"$work/bus.json" <<'BUS'
{ "interfaces": [
  { "path": "hid#locked", "vendorId": "0xFFF0", "productId": "0x4000", "fail": { "CreateFileA": 5 },
    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x45" } },
  { "path": "hid#kbd", "vendorId": "0xFFF0", "productId": "0x4000",
    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x45" } } ] }
BUS
check sim_write 0 "$sim" --bus "$work/bus.json" write --device hid#kbd --model ZL-A1 --host Linux
[ "$out" = "hid#kbd  ZL-A1 Linux (0x20)  written and verified (was ZL-B2 DOS (0x45))" ] || fail "sim_write: $out"
check sim_locked 4 "$sim" --bus "$work/bus.json" read --device hid#locked
[ "$out" = "hid#locked  error: cannot be opened: Access is denied." ] || fail "sim_locked: $out"

# A bus file whose name the ANSI code page cannot spell arrives whole, is read and written
# back under that name, and no mangled "??" name appears beside it.
unicode_bus="$work/клавиатура.json"
cp "$work/bus.json" "$unicode_bus"  # as the first write left it
LC_ALL=C.UTF-8 check sim_unicode_name 0 "$sim" --bus "$unicode_bus" write --device hid#kbd --model ZL-B1 --host DOS
[ "$out" = "hid#kbd  ZL-B1 DOS (0x43)  written and verified (was ZL-A1 Linux (0x20))" ] || fail "sim_unicode_name: $out $err"
grep -q '"config": "0x43"' "$unicode_bus" || fail "sim_unicode_name: the bus was not written back to $unicode_bus"
ls "$work" | grep -q '?' && fail "sim_unicode_name: a mangled name appeared: $(ls "$work")"

# watch: Wine's own interfaces are not the keyboard, so none arrives before the timeout; the
# device interface notifications and the wait on the thread's messages end the run in time.
check watch_none 3 "$ctl" watch --model ZL-A1 --host Linux --timeout 0.5
[ "$out" = "0 configured: 0 written, 0 unchanged, 0 failed" ] || fail "watch_none: $out"
[[ $err == "tessarinctl: no keyboard with vendor 0x"*" arrived within 0.5 seconds" ]] || fail "watch_none: $err"

# watch on the simulated bus: one keyboard attached, four arriving together, one leaving as its
# write goes out (at its write, not at a time, which a slow start would move); the four are
# served side by side, as their transfer times show.
cat >"$work/watch.json" <<'BUS'
{ "interfaces": [
  { "path": "hid#kbd-0", "vendorId": "0xFFF0", "productId": "0x4000", "serial": "SN-0",
    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x45" } },
  { "path": "hid#kbd-1", "vendorId": "0xFFF0", "productId": "0x4000", "arrivesAfterMs": 700,
    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x45" } },
  { "path": "hid#kbd-2", "vendorId": "0xFFF0", "productId": "0x4000", "arrivesAfterMs": 700,
    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x45" } },
  { "path": "hid#kbd-3", "vendorId": "0xFFF0", "productId": "0x4000", "arrivesAfterMs": 700,
    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x45" } },
  { "path": "hid#kbd-4", "vendorId": "0xFFF0", "productId": "0x4000", "arrivesAfterMs": 700,
    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x45" } },
  { "path": "hid#kbd-5", "vendorId": "0xFFF0", "productId": "0x4000",
    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x45", "dropsAfterSave": true } } ] }
BUS
check sim_watch 1 "$sim" --bus "$work/watch.json" watch --model ZL-A1 --host Linux --count 6
[ "$(printf '%s\n' "$out" | grep -c '^OK  .*ZL-A1 Linux (0x20)  written and verified')" -eq 5 ] || fail "sim_watch: $out"
printf '%s\n' "$out" | grep -q '^FAIL  1  hid#kbd-5  error: the write may have reached the keyboard' || fail "sim_watch: $out"
printf '%s\n' "$out" | grep -q '^OK    2  hid#kbd-0  serial SN-0  ZL-A1' || fail "sim_watch: $out"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "6 configured: 5 written, 0 unchanged, 1 failed" ] || fail "sim_watch: $out"
python3 - "$work/watch.json" <<'CHECK' || fail "sim_watch: the four were not served side by side: $(cat "$work/watch.json")"
import json, sys
times = [i["keyboard"]["transfersAtMs"] for i in json.load(open(sys.argv[1]))["interfaces"][1:5]]
sys.exit(0 if max(t[0] for t in times) < min(t[-1] for t in times) and all(len(t) == 5 for t in times) else 1)
CHECK

# Three watch runs on one new record at once, each with 32 keyboards finishing side by side:
# one header, and every row whole, none lost, each on a line of its own.
python3 - "$work" <<'BUSES'
import json, sys
for run in range(3):
    keyboards = [{"path": "hid#r%d-%02d" % (run, k), "vendorId": "0xFFF0", "productId": "0x4000",
                  "serial": "R%d-%02d" % (run, k), "caps": {"FeatureReportByteLength": 65},
                  "keyboard": {"config": "0x45"}} for k in range(32)]
    json.dump({"interfaces": keyboards}, open("%s/shared-%d.json" % (sys.argv[1], run), "w"))
BUSES
rm -f "$work/shared.csv"
for r in 0 1 2; do
    "${run[@]}" "$sim" --bus "$work/shared-$r.json" watch --model ZL-A1 --host Linux --count 32 \
        --record "$work/shared.csv" >"$work/shared-$r.out" 2>&1 &
done
wait
python3 - "$work/shared.csv" <<'CHECK' || fail "shared_record: $(head -c 2000 "$work/shared.csv")"
import sys
text = open(sys.argv[1], "rb").read().decode()
lines = text.split("\r\n")
assert lines[-1] == "", "the record ends in CRLF"
lines = lines[:-1]
assert all("\n" not in line and "\r" not in line for line in lines), "a line end inside a row"
assert sum(line.startswith("time,host,") for line in lines) == 1, "one header"
serials = sorted(line.split(",")[2] for line in lines[1:])
assert serials == sorted("R%d-%02d" % (r, k) for r in range(3) for k in range(32)), serials
CHECK

[ "$failures" -eq 0 ]
