#!/usr/bin/env bash
# Runs the benchmarks of a bench build (cmake --preset bench): the search over the simulated bus,
# the Qt window's log list and settle delay (offscreen when there is no display), then
# tessarinctl-sim's write as a process with real settle delays.
set -euo pipefail
build="${1:-build/bench}"
"$build/bench/search_bench"
"$build/bench/qt_window_bench"
"$build/bench/ctl_bench"
"$build/bench/watch_day_bench"
"$build/bench/watch_storm_bench"
"$build/bench/bench_window_bench"
