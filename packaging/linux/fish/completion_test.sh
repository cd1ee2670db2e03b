#!/usr/bin/env bash
# Loads the fish completion of tessarinctl and checks what fish offers at a few points of a line.
#   completion_test.sh COMPLETION_FILE TESSARINCTL_SIM
# tessarinctl on PATH is tessarinctl-sim on a bus of three keyboards, so that --device offers
# the paths its list prints.
set -u
completion=$1 sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The keyboards carry the vendor ID of the build under test.
keyboard='"vendorId": "'"${TESSARIN_VENDOR_ID:-0xFFF0}"'", "productId": "0x4000", "keyboard": {"config": "0x62"},
  "caps": {"UsagePage": "0xFF00", "Usage": 1, "FeatureReportByteLength": 65}'
printf '{"interfaces": [{"path": "/dev/hidraw4", %s}, {"path": "/dev/hidraw7", %s, "fail": {"CreateFileA": 5}},
  {"path": "/dev/hidraw12", %s}]}\n' "$keyboard" "$keyboard" "$keyboard" >"$work/three.json"
printf '#!/bin/sh\nexec "%s" --bus "%s/three.json" "$@"\n' "$sim" "$work" >"$work/bin/tessarinctl"
chmod +x "$work/bin/tessarinctl"

failures=0
# expect "LINE" "EXPECTED REPLY": what fish offers at the end of LINE, in fish's order.
expect() {
    local got
    got=$(PATH=$work/bin:$PATH fish --no-config --private -c 'source $argv[1]; complete -C $argv[2]' \
            "$completion" "$1" | cut -f1 | tr '\n' ' ')
    if [[ ${got% } != "$2" ]]; then
        echo "for '$1': expected '$2', got '${got% }'"
        failures=$((failures + 1))
    fi
}

expect "tessarinctl " "list read scan watch write"
expect "tessarinctl w" "watch write"
expect "tessarinctl write --model " "ZL-A1 ZL-A2 ZL-A3 ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --model zl-b" "ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --host " "DOS Linux Windows"
expect "tessarinctl write --host win" "Windows"
expect "tessarinctl read --" "--all --device --help --json --log --wait-lock"
expect "tessarinctl list --" "--help --json --log --wait-lock"
expect "tessarinctl --v" "--version"
expect "tessarinctl write --model ZL-B2 --" "--all --device --force --help --host --json --log --no-verify --wait-lock"
expect "tessarinctl write --all --force --host DOS --" "--help --json --log --model --no-verify --wait-lock"
expect "tessarinctl --log read.log read --" "--all --device --help --json --wait-lock"
expect "tessarinctl --json read --" "--all --device --help --log --wait-lock"
expect "tessarinctl read --wait-lock 2 --" "--all --device --help --json --log"
expect "tessarinctl scan --" "--help --json --log"
expect "tessarinctl read --device " "/dev/hidraw4 /dev/hidraw7 /dev/hidraw12"
expect "tessarinctl read --device /dev/hidraw1" "/dev/hidraw12"
[ "$failures" -eq 0 ]
