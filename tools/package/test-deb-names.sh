#!/usr/bin/env bash
# Builds the packages twice into one folder, for a vendor ID and then with the placeholder, and
# checks that the second build left the first one's files alone: each build's .changes and
# .buildinfo are named by its own version, say that version, and list only its own .debs, whose
# checksums still match.
#   tools/package/test-deb-names.sh [--placeholder-from DIR] OUT_DIR
# OUT_DIR is emptied first; JOBS as for build-deb.sh. With --placeholder-from, the placeholder
# build is the one that build-deb.sh left in DIR (make package's): its files are copied in
# first and the vendor build follows, which must leave them alone in the same way.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
placeholder_from=
if [ "${1:-}" = --placeholder-from ]; then
  placeholder_from=${2:?--placeholder-from needs a folder}
  shift 2
fi
out=${1:?usage: test-deb-names.sh [--placeholder-from DIR] OUT_DIR}
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)

if [ -n "$placeholder_from" ]; then
  files=("$placeholder_from"/*_"$version~placeholder_$arch".*)
  [ -e "${files[0]}" ] || { echo "test-deb-names.sh: no placeholder build in $placeholder_from (make package)" >&2; exit 2; }
  cp "${files[@]}" "$out/"
  TESSARIN_VENDOR_ID=1a2b "$root/tools/package/build-deb.sh" "$out" >/dev/null
else
  TESSARIN_VENDOR_ID=1a2b "$root/tools/package/build-deb.sh" "$out" >/dev/null
  env -u TESSARIN_VENDOR_ID "$root/tools/package/build-deb.sh" "$out" >/dev/null
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
for v in "$version" "$version~placeholder"; do
  for kind in changes buildinfo; do
    file=$out/tessarin-config_${v}_$arch.$kind
    [ -f "$file" ] || { fail "no $(basename "$file")"; continue; }
    said=$(sed -n 's/^Version: //p' "$file")
    [ "$said" = "$v" ] || fail "$(basename "$file") says Version: $said"
    # The files it names, with their checksums: those of this build only, unchanged.
    listed=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/{s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p}' "$file")
    [ -n "$listed" ] || fail "$(basename "$file") lists no file"
    while read -r _ name; do
      case $name in *_"${v}"_*) ;; *) fail "$(basename "$file") lists $name" ;; esac
    done <<<"$listed"
    (cd "$out" && sha256sum --quiet -c - <<<"$listed") || fail "the files $(basename "$file") lists changed"
  done
  for package in tessarinctl tessarin-config; do
    [ "$(dpkg-deb -f "$out/${package}_${v}_$arch.deb" Version 2>/dev/null)" = "$v" ] ||
      fail "no ${package}_${v}_$arch.deb of version $v"
  done
done
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "both builds' .deb, .changes and .buildinfo files are their own"
