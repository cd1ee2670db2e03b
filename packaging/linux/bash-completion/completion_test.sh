#!/usr/bin/env bash
# Loads the completion of tessarinctl and checks what it offers at a few points of a line.
#   completion_test.sh COMPLETION_FILE TESSARINCTL_SIM
# tessarinctl is tessarinctl-sim on a bus of three keyboards, so that --device offers the paths
# its list prints.
set -u
# shellcheck source=/dev/null
source "$1"
complete -p tessarinctl >/dev/null || { echo "no completion registered for tessarinctl"; exit 1; }
sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The keyboards carry the vendor ID of the build under test.
keyboard='"vendorId": "'"${TESSARIN_VENDOR_ID:-0xFFF0}"'", "productId": "0x4000", "keyboard": {"config": "0x62"},
  "caps": {"UsagePage": "0xFF00", "Usage": 1, "FeatureReportByteLength": 65}'
printf '{"interfaces": [{"path": "/dev/hidraw4", %s}, {"path": "/dev/hidraw7", %s, "fail": {"CreateFileA": 5}},
  {"path": "/dev/hidraw12", %s}]}\n' "$keyboard" "$keyboard" "$keyboard" >"$work/three.json"
echo '{"interfaces": []}' >"$work/none.json"
bus=$work/three.json
tessarinctl() { "$sim" --bus "$bus" "$@"; }

failures=0
# expect "WORDS OF THE LINE" "EXPECTED REPLY"; the last word is the one being completed.
expect() {
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tessarinctl
    local got="${COMPREPLY[*]}"
    if [[ $got != "$2" ]]; then
        echo "for '$1': expected '$2', got '$got'"
        failures=$((failures + 1))
    fi
}

expect "tessarinctl " "list read write scan watch"
expect "tessarinctl w" "write watch"
expect "tessarinctl watch --model ZL-A1 --" "--json --log --help --host --force --wait-lock --count --timeout --record"
expect "tessarinctl write --model " "ZL-A1 ZL-A2 ZL-A3 ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --model ZL-B" "ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --model zl-b" "ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --model Zl-a3" "ZL-A3"
expect "tessarinctl write --model ZL-C" ""
expect "tessarinctl write --host " "Linux DOS Windows"
expect "tessarinctl write --host win" "Windows"
expect "tessarinctl write --host dOs" "DOS"
expect "tessarinctl write --model ZL-B2 --no" "--no-verify"
expect "tessarinctl read --" "--json --log --help --device --all --wait-lock"
expect "tessarinctl list --" "--json --log --help --wait-lock"
expect "tessarinctl --v" "--version"

# Options already given are not offered again; --device and --all exclude each other.
expect "tessarinctl write --model ZL-B2 --" "--json --log --help --host --device --all --force --no-verify --wait-lock"
expect "tessarinctl write --all --force --host DOS --" "--json --log --help --model --no-verify --wait-lock"
expect "tessarinctl read --device /dev/hidraw4 --json --" "--log --help --wait-lock"
expect "tessarinctl --log read.log read --" "--json --help --device --all --wait-lock"
expect "tessarinctl --json read --" "--log --help --device --all --wait-lock"
# --wait-lock takes a number, and its value is no verb or option.
expect "tessarinctl read --wait-lock " ""
expect "tessarinctl read --wait-lock 2 --" "--json --log --help --device --all"
expect "tessarinctl scan --" "--json --log --help"

# --device: the keyboards tessarinctl lists, even one that cannot be opened, filtered by what
# was typed; the hidraw nodes when it lists none.
expect "tessarinctl read --device " "/dev/hidraw4 /dev/hidraw7 /dev/hidraw12"
expect "tessarinctl write --model ZL-B2 --device /dev/hidraw1" "/dev/hidraw12"
expect "tessarinctl read --device /dev/sda" ""
bus=$work/none.json
expect "tessarinctl read --device " "$(compgen -G '/dev/hidraw*' | tr '\n' ' ' | sed 's/ $//')"
[ "$failures" -eq 0 ]
