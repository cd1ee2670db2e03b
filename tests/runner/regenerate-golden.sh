#!/usr/bin/env bash
# Rewrites the golden transcripts of the named scenarios from tessarin-sim's output, after an
# intended change has been reviewed. It shows the difference first; review every changed line
# against the formats of the window and the log before committing the result.
#   tests/runner/regenerate-golden.sh BUILD_DIR NAME...     e.g. build/default length-3
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR NAME... (scenarios in tests/data/scenarios, without .json)" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
sim="$(cd "$1" 2>/dev/null && pwd || true)/tools/sim/tessarin-sim"
[ -x "$sim" ] || { echo "$0: no tessarin-sim in the build directory $1" >&2; exit 2; }
shift
for name in "$@"; do
  scenario="$root/tests/data/scenarios/$name.json"
  golden="$root/tests/data/scenarios/$name.transcript.json"
  [ -f "$scenario" ] || { echo "$0: no scenario $scenario" >&2; exit 2; }
  fresh="$(mktemp)"
  # Run from the scenario folder so that messages name the file as the tests do.
  if ! (cd "$root/tests/data/scenarios" && "$sim" --run "$name.json") >"$fresh"; then
    rm -f "$fresh"
    echo "$0: $name did not run; nothing written" >&2
    exit 1
  fi
  if [ -f "$golden" ] && cmp -s "$fresh" "$golden"; then
    echo "$name: unchanged"
  else
    old="$golden"
    [ -f "$old" ] || old=/dev/null
    diff -u "$old" "$fresh" --label "$name (golden)" --label "$name (now)" || true
    cat "$fresh" >"$golden"
    echo "$name: written"
  fi
  rm -f "$fresh"
done
