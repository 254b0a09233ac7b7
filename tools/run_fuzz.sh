#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers) and runs each for a bounded time on its seed corpus. Fails on
# any crash, sanitizer report, timeout or memory-limit breach; the input that
# caused it is left in build-fuzz/artifacts/<target>/.
#   FUZZ_SECONDS   time per target (20)
#   FUZZ_PARALLEL  targets run at once (half the cores)
#   FUZZ_TARGETS   the targets to run, e.g. "mem fos" (every fuzz_* target built)
#   FUZZ_BUILD_DIR the build tree (build-fuzz)
#   FUZZ_CONFIGURED set to 1 when FUZZ_BUILD_DIR is already configured with
#                  -DOSKA_BUILD_FUZZ=ON and built (tools/run_tests.sh does so)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
parallel=${FUZZ_PARALLEL:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}

if [ "${FUZZ_CONFIGURED:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSKA_BUILD_FUZZ=ON -DOSKA_BUILD_TESTS=OFF -DOSKA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for binary in "$build"/fuzz/fuzz_*; do targets+=("${binary##*/fuzz_}"); done
fi

# Seed files of each target (8^3 grids: the examples' 48^3 grids cost a
# second an input).
source "$top/tools/fuzz_seeds.sh"

run_target() {
  local target=$1
  local corpus=$build/corpus/$target artifacts=$build/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  seeds_of "$target" | while read -r seed; do cp -f "$seed" "$corpus/"; done
  # Tokens of the target's format, where there is a list of them.
  local dict=()
  [ -f "$top/fuzz/dict/$target.dict" ] && dict=(-dict="$top/fuzz/dict/$target.dict")
  # Readers may wait for the Enter key: standard input is empty.
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -max_len=16384 "${dict[@]}" -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" \
       </dev/null >"$build/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$target.log" \
      | grep -o '[0-9]*$') inputs, no finding"
  else
    echo "fuzz_$target: FAILED, see $build/fuzz_$target.log and $artifacts" >&2
    tail -40 "$build/fuzz_$target.log" >&2
    return 1
  fi
}
export -f run_target seeds_of
export top build seconds
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_target {}'
