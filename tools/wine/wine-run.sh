#!/usr/bin/env bash
# Runs one program of a cross build under Wine, in the build's own prefix: the emulator that
# ctest puts in front of every Windows test.
#   tools/wine/wine-run.sh --prefix=DIR [--dpi=N] PROGRAM.exe [ARGUMENTS...]
# --dpi sets the prefix's screen to N dots per inch (144: 150 %); give such a prefix its own DIR.
# Exit code and output are the program's; the CR of its text-mode line ends is dropped, so
# that the output reads as on Linux (test discovery and transcript comparisons need that).
set -euo pipefail

case "${1:-}" in
  --prefix=*) prefix=${1#--prefix=}; shift ;;
  *) echo "usage: wine-run.sh --prefix=DIR PROGRAM.exe [ARGUMENTS...]" >&2; exit 2 ;;
esac
dpi=
case "${1:-}" in
  --dpi=*) dpi=${1#--dpi=}; shift ;;
esac
[ $# -ge 1 ] || { echo "wine-run.sh: no program given" >&2; exit 2; }

here=$(dirname "$0")
"$here/prefix.sh" "$prefix"
export WINEPREFIX=$(cd "$prefix" && pwd) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "$dpi" ] && [ "$(cat "$WINEPREFIX/.tessarin-dpi" 2>/dev/null)" != "$dpi" ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver -w
  echo "$dpi" >"$WINEPREFIX/.tessarin-dpi"
fi

set +e
wine "$@" | sed -u 's/\r$//'
status=${PIPESTATUS[0]}
# A prefix of its own ends with its program: run-tests.sh waits only for the build's prefix.
[ -z "$dpi" ] || wineserver -w
exit "$status"
