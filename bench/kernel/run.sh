#!/usr/bin/env bash
# tessarinctl's own cost on a real kernel: boots Debian's kernel under qemu with the uhid
# emulator, the static C yardstick (five-transfers) and one or more tessarinctl builds, times
# them in turn beside one emulated keyboard, and prints each one's median and its ratio to the
# C program's. Exit 77 (skipped) without qemu, busybox or a kernel with uhid.
#   run.sh --work DIR --vendor 0xVVVV --emulator BIN --reference BIN --timer BIN
#          --ctl LABEL=BIN [--ctl LABEL=BIN]... [--rounds N] [--aslr on|off]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

skip() { echo "SKIPPED: $* (the kernel bench needs qemu-system-x86, busybox-static, linux-image-amd64)"; exit 77; }

work= vendor= emulator= reference= timer= rounds=10 aslr=on
ctls=()
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2 ;; --vendor) vendor=$2 ;; --emulator) emulator=$2 ;;
    --reference) reference=$2 ;; --timer) timer=$2 ;; --ctl) ctls+=("$2") ;; --rounds) rounds=$2 ;;
    --aslr) aslr=$2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$work" ] && [ -n "$vendor" ] && [ -n "$emulator" ] && [ -n "$reference" ] && [ -n "$timer" ] &&
  [ ${#ctls[@]} -gt 0 ] || { echo "run.sh: --work, --vendor, --emulator, --reference, --timer and --ctl are required" >&2; exit 2; }

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not found"
command -v busybox >/dev/null || skip "busybox not found"
command -v cpio >/dev/null || skip "cpio not found"
found=$("$repo/tools/qemu/find-kernel.sh") || skip "no readable /boot/vmlinuz-* with a uhid module"
read -r kernel modules <<<"$found"

mkdir -p "$work/programs"
if [ ! -s "$work/vmlinux" ] || [ "$kernel" -nt "$work/vmlinux" ]; then
  "$repo/tools/qemu/extract-vmlinux.sh" "$kernel" "$work/vmlinux"
fi
echo "$vendor" >"$work/vendor"
echo "$rounds" >"$work/rounds"
echo "$aslr" >"$work/aslr"
touch "$work/guest-marker"
# Each build under a name of its own, since the guest's /bin holds programs by their names.
labels=() bins=()
for pair in "${ctls[@]}"; do
  label=${pair%%=*}
  cp "${pair#*=}" "$work/programs/tessarinctl-$label"
  labels+=("$label") bins+=(--bin "$work/programs/tessarinctl-$label")
done
echo "${labels[*]}" >"$work/labels"
# The system calls before the first transfer are counted where strace is installed.
strace=$(command -v strace || true)

"$repo/tools/qemu/make-initramfs.sh" --out "$work/initramfs.cpio" --init "$here/init" \
  --modules "$modules" --module hid --module uhid --module hid-generic \
  --bin "$emulator" --bin "$reference" --bin "$timer" "${bins[@]}" ${strace:+--bin "$strace"} \
  --file "$work/vendor:/bench/vendor" --file "$work/rounds:/bench/rounds" --file "$work/labels:/bench/labels" \
  --file "$work/aslr:/bench/aslr" \
  --file "$work/guest-marker:/etc/tessarin-test-guest" --file "$here/runs.sh:/bench/runs.sh"

capture=$work/capture.txt
echo "booting $kernel under qemu (TCG unless TESSARIN_QEMU_ACCEL is set), $rounds rounds, address randomisation $aslr"
"$repo/tools/qemu/boot.sh" --kernel "$work/vmlinux" --initrd "$work/initramfs.cpio" \
  --console "$work/console.log" --data "$capture" --timeout 600 || {
  echo "qemu failed or timed out; the guest console:"; cat "$work/console.log"; exit 1; }
if ! grep -q '^@@@ done' "$capture" || ! grep -q '^@@@ end runs rc=0' "$capture"; then
  echo "the guest's runs did not finish; what it wrote:"; cat "$capture"; exit 1
fi

# "CASE NAME MICROSECONDS STATUS" per run; any failed run makes the figures meaningless.
runs=$(awk '/^@@@ begin runs/ { on = 1; next } /^@@@ end runs/ { on = 0 }
            on && /^@@@ / { c = $2; for (k = 3; k <= NF; ++k) name[k - 3] = $k; next }
            on && NF == 3 { print c, name[$1], $2, $3 }' "$capture")
if awk '$4 != 0 { bad = 1 } END { exit !bad }' <<<"$runs"; then
  echo "a run failed (its status is the last figure):"; grep -v ' 0$' <<<"$runs"; sed -n '/^@@@ begin stderr/,$p' "$capture"; exit 1
fi
echo "median and shortest of $rounds runs each; ratio and excess against five-transfers"
awk '
  !(($1, $2) in n) { if (!($1 in seen)) { seen[$1]; cases[++nc] = $1 } names[$1, ++nn[$1]] = $2 }
  { v[$1, $2, ++n[$1, $2]] = $3 }
  function median(c, name,   k, j, t, a, m) {
    m = n[c, name]
    for (k = 1; k <= m; ++k) a[k] = v[c, name, k]
    for (k = 2; k <= m; ++k) for (j = k; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    shortest = a[1]
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= nc; ++i) {
      c = cases[i]; base = median(c, "five-transfers")
      for (k = 1; k <= nn[c]; ++k) {
        name = names[c, k]; m = median(c, name)
        line = sprintf("  %-6s %-18s median %8.1f ms  shortest %8.1f ms", c, name, m / 1000, shortest / 1000)
        if (name != "five-transfers") line = line sprintf("  %5.3f x  %+7.1f ms", m / base, (m - base) / 1000)
        print line
      }
    }
  }' <<<"$runs"
echo "the write beside 63 other devices against beside none, before and after them (medians)"
awk '!($1 ~ /^write/) { next } { v[$1, $2, ++n[$1, $2]] = $3; names[$2] }
  function median(c, name,   k, j, t, a, m) {
    m = n[c, name]
    for (k = 1; k <= m; ++k) a[k] = v[c, name, k]
    for (k = 2; k <= m; ++k) for (j = k; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END { for (name in names) if (n["write1", name] && n["write64", name]) {
          one = median("write1", name); many = median("write64", name)
          line = sprintf("  %-18s %8.1f ms against %8.1f ms  %5.3f x", name, many / 1000, one / 1000, many / one)
          if (n["write1after", name]) {
            after = median("write1after", name)
            line = line sprintf("; alone after: %8.1f ms (%5.3f x the first), 64 against both %5.3f x",
                                after / 1000, after / one, 2 * many / (one + after))
          }
          print line
        } }' <<<"$runs"
if grep -q '^@@@ syscalls' "$capture"; then
  echo "system calls before the first feature report (strace -f)"
  awk '/^@@@ syscalls/ { printf "  %-8s %-18s %s\n", $3, $4, $5 }' "$capture"
else
  echo "system calls before the first feature report: not counted (no strace on this machine)"
fi
