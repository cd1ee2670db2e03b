#!/usr/bin/env bash
# Makes the metainfo's screenshot, packaging/linux/screenshots/main-window.png: the demo window on
# a virtual X display after one ReadConfiguration click. Run by hand after a change of the window.
#   tools/package/screenshot-linux.sh BUILD_DIR [OUT.png]     (BUILD_DIR: a default preset build)
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: screenshot-linux.sh BUILD_DIR [OUT.png]" >&2; exit 2; }
build=$(cd "$1" && pwd)
out=${2:-$(cd "$(dirname "$0")/../.." && pwd)/packaging/linux/screenshots/main-window.png}
program=$build/tools/sim/tessarin-sim
[ -x "$program" ] || { echo "screenshot-linux.sh: no $program; build it first" >&2; exit 2; }
for tool in import xdotool; do
  command -v $tool >/dev/null || { echo "screenshot-linux.sh: $tool is needed (imagemagick, xdotool)" >&2; exit 2; }
done

if [ -z "${TESSARIN_IN_XVFB:-}" ]; then
  export TESSARIN_IN_XVFB=1
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$build" "$out"
fi

"$program" >/dev/null 2>&1 &
program_pid=$!
trap 'kill "$program_pid" 2>/dev/null || true' EXIT
window=
for _ in $(seq 1 20); do
  window=$(xdotool search --name 'Configuration Program' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || { echo "screenshot-linux.sh: the window did not appear" >&2; exit 1; }
# The ReadConfiguration button's centre in the window's fixed layout; the pointer then leaves
# the window so that no hover mark shows.
xdotool mousemove --window "$window" 432 340 click 1
sleep 1
xdotool mousemove 0 0
sleep 0.5
import -window "$window" "$out"
echo "$out"
