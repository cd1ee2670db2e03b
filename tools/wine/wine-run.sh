#!/usr/bin/env bash
# Runs one program of a cross build under Wine, in the build's own prefix: the emulator that
# ctest puts in front of every Windows test.
#   tools/wine/wine-run.sh --prefix=DIR PROGRAM.exe [ARGUMENTS...]
# Exit code and output are the program's; the CR of its text-mode line ends is dropped, so
# that the output reads as on Linux (test discovery and transcript comparisons need that).
set -euo pipefail

case "${1:-}" in
  --prefix=*) prefix=${1#--prefix=}; shift ;;
  *) echo "usage: wine-run.sh --prefix=DIR PROGRAM.exe [ARGUMENTS...]" >&2; exit 2 ;;
esac
[ $# -ge 1 ] || { echo "wine-run.sh: no program given" >&2; exit 2; }

here=$(dirname "$0")
"$here/prefix.sh" "$prefix"
export WINEPREFIX=$(cd "$prefix" && pwd) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

set +e
wine "$@" | sed -u 's/\r$//'
status=${PIPESTATUS[0]}
exit "$status"
