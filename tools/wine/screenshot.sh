#!/usr/bin/env bash
# Shows tessarin-config.exe under Wine on a virtual X display and saves a PNG of its window,
# so that anyone can look at the window without Windows. The PNG is not for the repository.
#   tools/wine/screenshot.sh BUILD_DIR [OUT.png]       (default OUT: BUILD_DIR/tessarin-config.png)
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: screenshot.sh BUILD_DIR [OUT.png]" >&2; exit 2; }
build=$(cd "$1" && pwd)
out=${2:-$build/tessarin-config.png}
here=$(cd "$(dirname "$0")" && pwd)
program=$build/tools/config/win32/tessarin-config.exe
[ -f "$program" ] || { echo "screenshot.sh: no $program; build it first" >&2; exit 2; }
command -v import >/dev/null || { echo "screenshot.sh: ImageMagick's import is needed" >&2; exit 2; }

if [ -z "${TESSARIN_IN_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "screenshot.sh: xvfb-run is needed" >&2; exit 2; }
  export TESSARIN_IN_XVFB=1
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$build" "$out"
fi

prefix=$build/wine-prefix
"$here/prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
title='Torvane Tessarin  Configuration Program v1.0'

wine "$program" &
program_pid=$!
# import grabs the X server while it looks for the window, which can make the window's own
# creation fail: it is called only once the program has had time to open its window.
sleep 3
shot=
for _ in $(seq 1 20); do
  if import -window "$title" "$out" 2>/dev/null; then shot=yes; break; fi
  sleep 1
done
# Closed as a user closes it (WM_CLOSE through taskkill), so the program unloads and ends by
# itself. Wine's 64-bit taskkill does not always find the program; then, or when it does not
# end within 10 s, the prefix's processes are ended.
wine taskkill /im tessarin-config.exe >/dev/null 2>&1 || true
for _ in $(seq 1 20); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "screenshot.sh: the program was not closed through taskkill; ending it" >&2
  wineserver -k || true
fi
wait "$program_pid" || true
wineserver -w
if [ -z "$shot" ]; then
  echo "screenshot.sh: the window did not appear" >&2
  exit 1
fi
echo "$out"
