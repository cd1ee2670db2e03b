#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seeds, the targets side by side (as many at
# once as there are cores, or FUZZ_JOBS), each one's output printed whole when it ends.
#   fuzz/run.sh BUILD_DIR [SECONDS [TARGET...]]
# BUILD_DIR is configured with the fuzz preset; SECONDS is per target (default 20, so about 20 s
# for all on 7 cores); the targets default to all of them. Exits 1 if any target found a fault.
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS [TARGET...]]}
seconds=${2:-20}
shift $(($# < 2 ? $# : 2))
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../tests/data"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(report_descriptor_fuzz scenario_fuzz bus_fuzz sysfs_fuzz interface_path_fuzz cli_arguments_fuzz feature_answer_fuzz text_fuzz proc_locks_fuzz arrival_fuzz)

# seed-lines FILE DIR: one seed per line of FILE, through printf %b; # lines are comments.
seed_lines() {
  local n=0 line
  while IFS= read -r line; do
    case $line in '#'* | '') continue ;; esac
    n=$((n + 1))
    printf '%b' "$line" >"$2/seed-$n"
  done <"$1"
}

for target in "${targets[@]}"; do
  [ -x "$build/fuzz/$target" ] || { echo "fuzz/run.sh: $build/fuzz/$target not built (cmake --preset fuzz && cmake --build --preset fuzz --target fuzz-targets)" >&2; exit 1; }
done

# fuzz TARGET: seeds the target's corpus and runs it; its status is the fuzzer's.
fuzz() {
  local target=$1 fuzzer="$build/fuzz/$1" corpus="$build/fuzz/corpus/$1" max_len=4096 n line f
  mkdir -p "$corpus"
  case $target in
    report_descriptor_fuzz)
      # Descriptors never exceed 4096 bytes; a little more lets the fuzzer reach the length check.
      max_len=4200
      n=0
      grep -v '^#' "$here/seeds.txt" | while read -r line; do
        [ -n "$line" ] || continue
        n=$((n + 1))
        printf "$(printf '\\x%s' $line)" >"$corpus/seed-$n"
      done ;;
    scenario_fuzz)
      max_len=65536
      for f in "$data"/scenarios/*.json "$data"/bad/*.json; do
        case $f in *.transcript.json) ;; *) cp "$f" "$corpus/seed-$(basename "$f")" ;; esac
      done ;;
    bus_fuzz)
      max_len=65536
      cp "$here"/seeds/bus/*.json "$corpus/" ;;
    sysfs_fuzz) seed_lines "$here/seeds/sysfs.txt" "$corpus" ;;
    text_fuzz) seed_lines "$here/seeds/text.txt" "$corpus" ;;
    proc_locks_fuzz) seed_lines "$here/seeds/proc_locks.txt" "$corpus" ;;
    interface_path_fuzz) seed_lines "$here/seeds/interface_path.txt" "$corpus" ;;
    arrival_fuzz) seed_lines "$here/seeds/arrival.txt" "$corpus" ;;
    cli_arguments_fuzz) seed_lines "$here/seeds/cli_arguments.txt" "$corpus" ;;
    feature_answer_fuzz)
      # Byte 0 is the report length (modulo 70), the rest the answer.
      max_len=128
      seed_lines "$here/seeds/feature_answer.txt" "$corpus" ;;
  esac
  echo "== $target, $seconds s"
  # Crash inputs go beside the corpus, not into the directory the run started in.
  "$fuzzer" -artifact_prefix="$build/fuzz/$target-" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -print_funcs=0 -print_final_stats=1 "$corpus" 2>&1
}

jobs=${FUZZ_JOBS:-$(nproc)}
logs=$build/fuzz/logs
mkdir -p "$logs"
declare -A pid_of
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  fuzz "$target" >"$logs/$target.log" &
  pid_of[$target]=$!
  running=$((running + 1))
done
failed=()
for target in "${targets[@]}"; do
  wait "${pid_of[$target]}" || failed+=("$target")
  cat "$logs/$target.log"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: faults found by: ${failed[*]} (inputs in $build/fuzz/)" >&2
  exit 1
fi
