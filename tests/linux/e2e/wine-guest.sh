#!/bin/busybox sh
# The Windows programs' part of the test guest, run by its init as root: a root of the host's
# own /usr and /etc (9p, read-only; /etc under a writable overlay) with the Wine prefix that the
# host prepared (under a writable overlay too), the guest's /dev, /sys, /run (udevd's data) and
# /e2e bound in; there the emulator serves the keyboards beside wine-cases.sh, run as the
# prefix's owner. Writes the cases' sections to stdout, and the USB keyboard's wine-usb.devices
# (the init writes wine.devices).
set -u
root=/wine-root
fail() { echo "wine-guest: $*" >&2; exit 1; }
uid=$(cat /e2e/wine/uid)
vendor=$(cat /e2e/vendor)

mkdir -p "$root" && mount -t tmpfs -o mode=755 tmpfs "$root" || fail "no tmpfs for the root"
cd "$root" || fail "no $root"
mkdir -p usr etc dev proc sys run tmp e2e out guest wine/prefix lower/etc lower/prefix rw/etc rw/prefix
chmod 1777 tmp
share() {  # TAG DIR
  mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose "$1" "$2" || fail "cannot mount the share $1"
}
share usr usr
share etc lower/etc
share prefix lower/prefix
overlay() {  # LOWER UPPER-BASE DIR
  mkdir -p "$2/upper" "$2/work"
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$3" || fail "no overlay on $3"
}
overlay lower/etc rw/etc etc
overlay lower/prefix rw/prefix wine/prefix
for dir in bin sbin lib lib32 lib64 libx32; do
  [ -e "usr/$dir" ] && ln -s "usr/$dir" "$dir"
done
mkdir -p /dev/shm && mount -t tmpfs -o mode=1777 tmpfs /dev/shm
for dir in dev proc sys run e2e out; do mount --bind "/$dir" "$dir" || fail "cannot bind /$dir"; done
mount --bind /dev/shm dev/shm
mount --bind /bin guest || fail "cannot bind /bin"

# The guest's users: the prefix's owner runs the programs (Wine wants its prefix to be the
# user's own); a member of the group of the README's rule.
user=root
[ "$uid" = 0 ] || user=tester
{
  echo "root:x:0:0:root:/root:/bin/sh"
  [ "$uid" = 0 ] || echo "tester:x:$uid:$uid:test user:/tmp:/bin/sh"
} >etc/passwd
{
  echo "root:x:0:"
  [ "$uid" = 0 ] || echo "tester:x:$uid:"
  echo "tessarin:x:999:$user"
} >etc/group
touch etc/tessarin-test-guest

# A uhid keyboard from the start, and one that the cases plug in once watch waits for it; then
# a USB keyboard, with the README's group rule for it. udevadm would not wait for udevd in a
# chroot without being told to.
SYSTEMD_IGNORE_CHROOT=1 chroot "$root" /guest/tessarin-uhid-keyboard --vendor "$vendor" --user "$uid" --udev \
  --config 0x45 --report /out/wine.devices keyboard keyboard@/tmp/plug-second -- /bin/sh /e2e/wine/cases.sh uhid
uhid=$?
mkdir -p /etc/udev/rules.d && cp /e2e/readme-group.rules /etc/udev/rules.d/70-tessarin-config.rules &&
  udevadm control --reload-rules || fail "the README's group rule could not be installed"
SYSTEMD_IGNORE_CHROOT=1 chroot "$root" /guest/tessarin-uhid-keyboard --vendor "$vendor" --user "$uid" --udev \
  --bus usb --config 0x45 --report /out/wine-usb.devices keyboard:TSR-WINE-1 -- /bin/sh /e2e/wine/cases.sh usb
usb=$?
echo "@@@ begin wine-usb.devices"
cat /out/wine-usb.devices 2>/dev/null || echo '{}'
echo
echo "@@@ end wine-usb.devices rc=$usb"
[ $uhid = 0 ] && [ $usb = 0 ]
