#!/usr/bin/env bash
# A long fuzz campaign. Each target runs in one or more worker processes on a
# shared corpus (libFuzzer reloads what the others add); a worker stops when
# it has run its share of FUZZ_RUNS inputs or at FUZZ_DEADLINE, and the next
# waiting worker takes its core. A crash, timeout or memory-limit breach keeps
# its input in the artifacts and the worker starts again on the corpus (not
# libFuzzer's fork mode: it runs every job's seeds and merges again, which
# costs more than the fuzzing for slow targets). Uses the binaries
# tools/run_fuzz.sh built; prints the executions per worker and per target.
#   FUZZ_DEADLINE   when the last worker must stop (anything `date -d` reads)
#   FUZZ_RUNS       executions wanted per target (1000000)
#   FUZZ_PARALLEL   workers at once, one core each (3)
#   FUZZ_TARGETS    the targets in the order they start (every fuzz_* built)
#   FUZZ_WORKERS    workers of the slow targets, e.g. "hkl=3 ffo=2" (1 each otherwise)
#   FUZZ_BUILD_DIR  the fuzz build (build-fuzz)
#   FUZZ_CAMPAIGN_DIR  corpus, logs, artifacts and binary copies (build-fuzz-campaign)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
campaign=${FUZZ_CAMPAIGN_DIR:-$top/build-fuzz-campaign}
deadline=$(date -d "${FUZZ_DEADLINE:?FUZZ_DEADLINE is required, e.g. 08:40}" +%s)
runs=${FUZZ_RUNS:-1000000}
parallel=${FUZZ_PARALLEL:-3}
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for binary in "$build"/fuzz/fuzz_*; do targets+=("${binary##*/fuzz_}"); done
fi
workers_of() {
  local entry
  for entry in ${FUZZ_WORKERS:-}; do
    [ "${entry%%=*}" = "$1" ] && { echo "${entry#*=}"; return; }
  done
  echo 1
}
mkdir -p "$campaign/bin" "$campaign/logs"
rm -f "$campaign"/logs/*.executions
# The data tables the targets read from their own folder.
find "$build/fuzz" -maxdepth 1 -type f ! -name 'fuzz_*' -exec cp -f {} "$campaign/bin/" \;

source "$top/tools/fuzz_seeds.sh"

# Binaries are copied (rebuilding build-fuzz must not change a running
# campaign) and seeds added before any worker starts.
units=()
for target in "${targets[@]}"; do
  cp -f "$build/fuzz/fuzz_$target" "$campaign/bin/"
  mkdir -p "$campaign/corpus/$target" "$campaign/artifacts/$target"
  seeds_of "$target" | while read -r seed; do cp -f "$seed" "$campaign/corpus/$target/"; done
  count=$(workers_of "$target")
  for worker in $(seq 1 "$count"); do units+=("$target:$worker:$(( (runs + count - 1) / count ))"); done
done

run_worker() {
  local target=${1%%:*} rest=${1#*:}
  local worker=${rest%%:*} share=${rest#*:}
  local corpus=$campaign/corpus/$target artifacts=$campaign/artifacts/$target/
  local done_runs=0 started ended log executed attempt left
  local dict=()
  [ -f "$top/fuzz/dict/$target.dict" ] && dict=(-dict="$top/fuzz/dict/$target.dict")
  started=$(date +%s)
  echo "fuzz_$target/$worker: started $(date -u +%H:%M:%S), $share executions or until the deadline"
  # A worker that keeps failing at once is not restarted for ever.
  for attempt in $(seq 1 20); do
    left=$(( deadline - $(date +%s) ))
    [ "$left" -gt 0 ] && [ "$done_runs" -lt "$share" ] || break
    log=$campaign/logs/$target.$worker.$attempt.log
    (cd "$campaign" && "$campaign/bin/fuzz_$target" -runs=$(( share - done_runs )) -max_total_time="$left" \
       -rss_limit_mb=2048 -timeout=10 -max_len=16384 "${dict[@]}" -print_final_stats=1 \
       -artifact_prefix="$artifacts" "$corpus" </dev/null >"$log" 2>&1) || true
    # The final statistics, else (killed) the last status line.
    executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    [ -n "$executed" ] || executed=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -dc 0-9)
    done_runs=$(( done_runs + ${executed:-0} ))
  done
  ended=$(date +%s)
  echo "$done_runs" >"$campaign/logs/$target.$worker.executions"
  echo "fuzz_$target/$worker: ended $(date -u +%H:%M:%S) after $(( ended - started )) s, $done_runs executions"
}
export -f run_worker
export campaign deadline
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive
printf '%s\n' "${units[@]}" | xargs -P "$parallel" -I{} bash -c 'run_worker {}'

echo "Executions per target (this campaign):"
for target in "${targets[@]}"; do
  total=0
  for file in "$campaign/logs/$target".*.executions; do
    [ -f "$file" ] && total=$(( total + $(cat "$file") ))
  done
  echo "  $target: $total executions, $(ls "$campaign/artifacts/$target" | wc -l) findings," \
       "corpus $(ls "$campaign/corpus/$target" | wc -l) files"
done
