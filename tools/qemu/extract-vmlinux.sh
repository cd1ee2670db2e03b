#!/usr/bin/env bash
# Extracts the uncompressed ELF kernel from a bzImage, so qemu can boot it through its fast
# PVH entry instead of the BIOS.   usage: extract-vmlinux.sh BZIMAGE OUT
set -euo pipefail
in=$1 out=$2
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; }

# The payload sits somewhere inside the image; try each compressor at each place its magic
# occurs until one yields an ELF file.
try() {  # magic (grep -P pattern), decompress command
  local magic=$1; shift
  for off in $(LC_ALL=C grep -obaP "$magic" "$in" | cut -d: -f1); do
    tail -c +$((off + 1)) "$in" | "$@" >"$tmp" 2>/dev/null || true
    if [ -s "$tmp" ] && is_elf "$tmp"; then mv "$tmp" "$out"; return 0; fi
  done
  return 1
}

try '\xFD7zXZ\x00' xz -dc ||
try '\x28\xB5\x2F\xFD' zstd -dc ||
try '\x1F\x8B\x08' gzip -dc ||
{ echo "extract-vmlinux: no compressed ELF kernel found in $in" >&2; exit 1; }
