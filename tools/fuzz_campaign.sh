#!/usr/bin/env bash
# A long fuzz campaign: every target until it has run FUZZ_RUNS inputs or its
# share of the time left before FUZZ_DEADLINE is used up, FUZZ_PARALLEL
# targets at once, one process each. A crash, timeout or memory-limit breach
# keeps its input in the artifacts and the target starts again on its corpus
# (not libFuzzer's fork mode: it runs every job's seeds and merges again, which
# costs more than the fuzzing for slow targets). Uses the binaries
# tools/run_fuzz.sh built; prints the executions per target.
#   FUZZ_DEADLINE   when the last target must stop (anything `date -d` reads)
#   FUZZ_RUNS       executions wanted per target (1000000)
#   FUZZ_PARALLEL   targets at once, one core each (3)
#   FUZZ_TARGETS    the targets in the order they start (every fuzz_* built)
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
mkdir -p "$campaign/bin" "$campaign/logs" "$campaign/started"
# The data tables the targets read from their own folder.
find "$build/fuzz" -maxdepth 1 -type f ! -name 'fuzz_*' -exec cp -f {} "$campaign/bin/" \;

source "$top/tools/fuzz_seeds.sh"

# The time a target may take: the time left, shared out over the rounds of
# FUZZ_PARALLEL targets still to start (this one included).
budget_of() {
  local waiting=$(( ${#targets[@]} - $(ls "$campaign/started" | wc -l) ))
  local rounds=$(( (waiting + parallel - 1) / parallel ))
  echo $(( (deadline - $(date +%s)) / rounds ))
}

run_target() {
  local target=$1
  local budget
  budget=$(budget_of)
  touch "$campaign/started/$target"
  [ "$budget" -gt 0 ] || return 0
  # A copy of the binary: rebuilding build-fuzz must not change a running campaign.
  cp -f "$build/fuzz/fuzz_$target" "$campaign/bin/"
  local corpus=$campaign/corpus/$target artifacts=$campaign/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  seeds_of "$target" | while read -r seed; do cp -f "$seed" "$corpus/"; done
  local done_runs=0 started ended log executed attempt
  started=$(date +%s)
  echo "fuzz_$target: started $(date -u +%H:%M:%S), at most $budget s"
  # A target that keeps failing at once is not restarted for ever.
  for attempt in $(seq 1 20); do
    local left=$(( started + budget - $(date +%s) ))
    [ "$left" -gt 0 ] && [ "$done_runs" -lt "$runs" ] || break
    log=$campaign/logs/$target.$attempt.log
    (cd "$campaign" && "$campaign/bin/fuzz_$target" -runs=$(( runs - done_runs )) -max_total_time="$left" \
       -rss_limit_mb=2048 -timeout=10 -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts" \
       "$corpus" </dev/null >"$log" 2>&1) || true
    # The final statistics, else (killed) the last status line.
    executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    [ -n "$executed" ] || executed=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -dc 0-9)
    done_runs=$(( done_runs + ${executed:-0} ))
  done
  ended=$(date +%s)
  echo "fuzz_$target: ended $(date -u +%H:%M:%S) after $(( ended - started )) s, $done_runs executions," \
       "$(ls "$artifacts" | wc -l) findings, corpus $(ls "$corpus" | wc -l) files"
}
export -f run_target seeds_of budget_of
export top build campaign deadline runs parallel
export TARGET_LIST="${targets[*]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive
# budget_of needs the list in the children.
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'read -r -a targets <<<"$TARGET_LIST"; run_target {}'
