#!/usr/bin/env bash
# Loads the completion of tessarinctl and checks what it offers at a few points of a line.
#   completion_test.sh COMPLETION_FILE
set -u
# shellcheck source=/dev/null
source "$1"
complete -p tessarinctl >/dev/null || { echo "no completion registered for tessarinctl"; exit 1; }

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

expect "tessarinctl " "list read write scan"
expect "tessarinctl w" "write"
expect "tessarinctl write --model " "ZL-A1 ZL-A2 ZL-A3 ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --model ZL-B" "ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --host " "Linux DOS Windows"
expect "tessarinctl write --model ZL-B2 --no" "--no-verify"
expect "tessarinctl read --" "--json --log --help --device --all"
expect "tessarinctl list --" "--json --log --help"
expect "tessarinctl --v" "--version"
[ "$failures" -eq 0 ]
