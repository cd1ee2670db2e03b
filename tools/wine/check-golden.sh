#!/usr/bin/env bash
# Runs one golden scenario through tessarin-sim.exe's native window under Wine and compares the
# transcript with the one the Linux build gives (tests/data/scenarios/NAME.transcript.json).
#   tools/wine/check-golden.sh --prefix=DIR --bits=32|64 TESSARIN-SIM.EXE SCENARIO_DIR NAME
# On 64-bit Windows the two record sizes the search shows are the platform's own (32 and 8 in
# place of 28 and 5); every other line must be the same.
set -euo pipefail

prefix=; bits=
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix=*) prefix=$1; shift ;;
    --bits=*) bits=${1#--bits=}; shift ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ -z "$bits" ] || [ $# -ne 3 ]; then
  echo "usage: check-golden.sh --prefix=DIR --bits=32|64 TESSARIN-SIM.EXE SCENARIO_DIR NAME" >&2
  exit 2
fi
sim=$1 dir=$2 name=$3
here=$(cd "$(dirname "$0")" && pwd)
golden=$dir/$name.transcript.json
[ -f "$golden" ] || { echo "check-golden.sh: no golden transcript $golden" >&2; exit 2; }

expected=$(mktemp) actual=$(mktemp)
trap 'rm -f "$expected" "$actual"' EXIT
if [ "$bits" = 64 ]; then
  sed -e 's/^\(    "  cbSize = \)28",$/\132",/' \
      -e 's/^\(    "  MyDeviceInterfaceDetailData.cbSize: \)5",$/\18",/' "$golden" >"$expected"
else
  cp "$golden" "$expected"
fi
# From the scenario folder, so that messages name the file as the golden transcripts do.
(cd "$dir" && "$here/wine-run.sh" "$prefix" "$sim" --run "$name.json" --toolkit win32) >"$actual"
diff -u --label "$name (golden)" --label "$name (win32, $bits-bit)" "$expected" "$actual"
