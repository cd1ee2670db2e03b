#!/usr/bin/env bash
# Runs the report descriptor fuzzer for a bounded time from the seed descriptors.
#   fuzz/run.sh BUILD_DIR [SECONDS]     (BUILD_DIR configured with the fuzz preset; default 60 s)
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
fuzzer="$build/fuzz/report_descriptor_fuzz"
[ -x "$fuzzer" ] || { echo "fuzz/run.sh: $fuzzer not built (cmake --preset fuzz && cmake --build --preset fuzz)" >&2; exit 1; }

corpus="$build/fuzz/corpus"
mkdir -p "$corpus"
n=0
grep -v '^#' "$here/seeds.txt" | while read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  printf "$(printf '\\x%s' $line)" >"$corpus/seed-$n"
done
# Descriptors never exceed 4096 bytes; a little more lets the fuzzer reach the length check.
# Crash inputs go beside the corpus, not into the directory the run started in.
"$fuzzer" -artifact_prefix="$build/fuzz/" -max_total_time="$seconds" -max_len=4200 -timeout=10 -print_final_stats=1 "$corpus"
