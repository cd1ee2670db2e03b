#!/usr/bin/env bash
# Builds the Debian packages (dpkg-buildpackage -b) from a copy of the work tree inside OUT_DIR:
# dpkg-buildpackage writes the .deb, .changes and .buildinfo beside the tree it builds, so they
# land in OUT_DIR and the work tree and its parent stay clean.
#   tools/package/build-deb.sh [OUT_DIR]          (default: build/package)
# The vendor ID comes from TESSARIN_VENDOR_ID (see debian/rules); JOBS limits the parallel jobs.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/package}
mkdir -p "$out"
out=$(cd "$out" && pwd)
copy=$out/source

# A value that is no vendor ID is refused now, in one line, not after the tree is copied.
if [ -n "${TESSARIN_VENDOR_ID:-}" ]; then
  [ -n "$(cmake -DTESSARIN_TARGET_VENDOR_ID="$TESSARIN_VENDOR_ID" -P "$root/cmake/vendor_id.cmake")" ] || exit 2
fi

# The packages of earlier builds stay: another vendor's, or the placeholder's, have other
# versions and so other names; a rebuild of the same version replaces its own files.
rm -rf "$copy"
mkdir -p "$copy"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The tracked and the new files as they are now; nothing ignored (build/), nothing deleted.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  (cd "$root" && tar --exclude=./build -cf - .) | tar -xf - -C "$copy"
fi

# dpkg-buildpackage names the .changes and .buildinfo by debian/changelog's version: a
# placeholder build's must be its own, or it would replace a vendor build's files.
version=$(make -s -C "$copy" -f debian/rules print-version)
sed -i "1s/^\([^ ]*\) ([^)]*)/\1 ($version)/" "$copy/debian/changelog"
[ "$(dpkg-parsechangelog -l "$copy/debian/changelog" -S Version)" = "$version" ] ||
  { echo "build-deb.sh: cannot give debian/changelog the version $version" >&2; exit 1; }

(cd "$copy" && DEB_BUILD_OPTIONS="nocheck parallel=${JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}" \
   dpkg-buildpackage -us -uc -b)
rm -rf "$copy"
# The two packages just built.
arch=$(dpkg --print-architecture)
for package in tessarinctl tessarin-config; do echo "$out/${package}_${version}_$arch.deb"; done
