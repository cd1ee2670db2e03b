#!/usr/bin/env bash
# Builds a small initramfs (newc cpio, uncompressed: the guest unpacks it fastest) holding
# busybox, kernel modules with their dependencies, programs with the shared libraries that ldd
# names for them, and an init script.
#   make-initramfs.sh --out FILE --init SCRIPT [--modules DIR --module NAME]...
#                     [--bin PROGRAM]... [--bin-at PROGRAM:DEST]... [--file SOURCE:DEST]...
#                     [--link TARGET:NAME]...
# Modules are loaded by the init script from /lib/modules/load, one file per line, in order.
set -euo pipefail

die() { echo "make-initramfs: $*" >&2; exit 1; }

out= init= moddir=
modules=() bins=() placed=() files=() links=()
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --init) init=$2; shift 2 ;;
    --modules) moddir=$2; shift 2 ;;
    --module) modules+=("$2"); shift 2 ;;
    --bin) bins+=("$2"); shift 2 ;;
    --bin-at) placed+=("$2"); shift 2 ;;
    --link) links+=("$2"); shift 2 ;;
    --file) files+=("$2"); shift 2 ;;
    *) die "unknown argument $1" ;;
  esac
done
[ -n "$out" ] && [ -n "$init" ] || die "--out and --init are required"
busybox=$(command -v busybox) || die "busybox not found (install busybox-static)"

root=$(mktemp -d)
chmod 755 "$root"  # mktemp makes it 0700: the guest's ordinary user could not reach /bin
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,lib/modules}
cp "$busybox" "$root/bin/busybox"
install -m 755 "$init" "$root/init"

copy_with_libs() {  # program, destination inside the root
  install -D -m 755 "$1" "$root$2"
  # "name => /path (addr)" and "/lib64/ld-linux... (addr)": keep every absolute path.
  for lib in $(ldd "$1" 2>/dev/null | grep -o '/[^ ]*' || true); do
    [ -e "$root$lib" ] || install -D -m 755 "$(readlink -f "$lib")" "$root$lib"
  done
}
copy_with_libs "$busybox" /bin/busybox

: >"$root/lib/modules/load"
if [ ${#modules[@]} -gt 0 ]; then
  [ -f "$moddir/modules.dep" ] || die "no modules.dep in $moddir"
  seen=" "
  add_module() {  # relative path from modules.dep; dependencies first
    local rel=$1 dep
    case $seen in *" $rel "*) return ;; esac
    seen="$seen$rel "
    for dep in $(grep "^$rel:" "$moddir/modules.dep" | cut -d: -f2); do add_module "$dep"; done
    # busybox insmod takes plain modules only: unpack a compressed one.
    local dest="$root/lib/modules/${rel%.ko*}.ko"
    mkdir -p "$(dirname "$dest")"
    case $rel in
      *.ko.xz) xz -dc "$moddir/$rel" >"$dest" ;;
      *.ko.zst) zstd -qdc "$moddir/$rel" >"$dest" ;;
      *.ko.gz) gzip -dc "$moddir/$rel" >"$dest" ;;
      *) install -m 644 "$moddir/$rel" "$dest" ;;
    esac
    echo "/lib/modules/${rel%.ko*}.ko" >>"$root/lib/modules/load"
  }
  for name in "${modules[@]}"; do
    rel=$(grep -E "(^|/)$name\.ko(\.[a-z]+)?:" "$moddir/modules.dep" | head -1 | cut -d: -f1)
    [ -n "$rel" ] || die "module $name not in $moddir"
    add_module "$rel"
  done
fi

for bin in "${bins[@]}"; do copy_with_libs "$bin" "/bin/$(basename "$bin")"; done
for pair in "${placed[@]}"; do copy_with_libs "${pair%%:*}" "${pair#*:}"; done
for pair in "${files[@]}"; do install -D -m 644 "${pair%%:*}" "$root${pair#*:}"; done
for pair in "${links[@]}"; do
  mkdir -p "$(dirname "$root${pair#*:}")"
  ln -s "${pair%%:*}" "$root${pair#*:}"
done

(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) >"$out"
