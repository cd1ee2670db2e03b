#!/usr/bin/env bash
# Runs the tests of a Windows cross build (build/windows-x86 or build/windows-x64) under Wine,
# in the build's own prefix, on a virtual X display when there is none.
#   tools/wine/run-tests.sh BUILD_DIR [CTEST ARGUMENTS...]
# Exits with ctest's status, once every Wine process of the prefix has ended.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: run-tests.sh BUILD_DIR [CTEST ARGUMENTS...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$build/CTestTestfile.cmake" ] || { echo "run-tests.sh: $build is not a configured build" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ] && [ -z "${TESSARIN_IN_XVFB:-}" ] && command -v xvfb-run >/dev/null; then
  export TESSARIN_IN_XVFB=1
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$build" "$@"
fi

prefix=$build/wine-prefix
"$here/prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all

set +e
# Wine itself fails now and then on a loaded machine: an exe it cannot start ("ShellExecuteEx
# failed"), a lost wineserver connection, a crash as a passed test exits. A test that fails is run
# once more, so that only a failure that repeats fails the suite.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" --repeat until-pass:2 "$@"
status=$?
# The prefix's wineserver and its desktop end before the display does.
wineserver -w
exit "$status"
