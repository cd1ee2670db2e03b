#!/usr/bin/env bash
# Prints the newest readable /boot/vmlinuz-* that has a uhid module, and its module folder:
# "IMAGE MODULES". Exit 1 with nothing printed when there is none.
set -euo pipefail
for image in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
  version=${image#/boot/vmlinuz-}
  if [ -r "$image" ] && [ -n "$(find "/lib/modules/$version" -name 'uhid.ko*' 2>/dev/null | head -1)" ]; then
    echo "$image /lib/modules/$version"
    exit 0
  fi
done
exit 1
