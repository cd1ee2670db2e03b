#!/usr/bin/env bash
# Makes the Wine prefix that a cross build's programs run in, once; later calls return at once.
#   tools/wine/prefix.sh DIR
# The prefix is set up for unattended runs: no Mono/Gecko installers, the X11 driver without a
# window manager (no 2 s per hidden window), the null driver when there is no X display, and
# the metric-compatible Liberation faces for "Courier New" and "Arial".
set -euo pipefail

prefix=${1:?usage: prefix.sh DIR}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
ready=$prefix/.tessarin-ready
# Raised whenever the settings below change, so that an older prefix gets them too.
settings=2
[ "$(cat "$ready" 2>/dev/null)" = "$settings" ] && exit 0

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Several tests may start at once; one of them makes the prefix, the others wait for it.
exec 9>"$prefix.lock"
flock 9
[ "$(cat "$ready" 2>/dev/null)" = "$settings" ] && exit 0

if [ ! -e "$prefix/system.reg" ]; then
  echo "wine prefix: creating $prefix" >&2
  wineboot -i >/dev/null 2>&1
fi
setting() { wine reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1; }
setting 'HKCU\Software\Wine\X11 Driver' Managed N
setting 'HKCU\Software\Wine\Drivers' Graphics x11,null
setting 'HKCU\Software\Wine\Fonts\Replacements' 'Courier New' 'Liberation Mono'
setting 'HKCU\Software\Wine\Fonts\Replacements' 'Arial' 'Liberation Sans'
wineserver -w
echo "$settings" >"$ready"
