#!/usr/bin/env bash
# Installs what is missing, builds oska with its tests and runs them: first an
# optimised build with pocketfft (gcc), then one with FFTW under the address
# and undefined-behaviour sanitizers (clang) that also holds the fuzz
# targets, which then run for a bounded time. So the whole suite runs once
# with each transform library. The Python module's tests (pytest) are ctest
# entries of both trees.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install_deps.sh"
jobs=$(nproc)
# Several test programs run at once, each with a full OpenMP team: threads that
# spin while they wait would only steal the cores the others need.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
run_suite() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
}
# pocketfft here: instrumented by the sanitizers it would cost the second
# suite several minutes, where FFTW's own library runs uninstrumented.
run_suite "$top/build-tests" -DCMAKE_BUILD_TYPE=Release -DOSKA_USE_FFTW=OFF
bash "$top/tools/check_style.sh" "$top/build-tests"
# clang compiles the sanitized tests several times faster than gcc; line
# tables are all the sanitizers' reports need.
CC=clang CXX=clang++ run_suite "$top/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DOSKA_SANITIZE=ON -DOSKA_BUILD_FUZZ=ON -DOSKA_BUILD_BENCH=OFF
# The fuzz targets of that tree, each for a bounded time (tools/run_fuzz.sh).
FUZZ_BUILD_DIR="$top/build-sanitize" FUZZ_CONFIGURED=1 bash "$top/tools/run_fuzz.sh"
