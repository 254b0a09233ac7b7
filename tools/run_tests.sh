#!/usr/bin/env bash
# Installs what is missing, builds oska with its tests and runs them: first an
# optimised build, then one under the address and undefined-behaviour
# sanitizers, then the fuzz targets for a bounded time.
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
run_suite "$top/build-tests" -DCMAKE_BUILD_TYPE=Release
bash "$top/tools/check_style.sh" "$top/build-tests"
# Optimised with debug information: the sanitizers see the same code paths
# at a fraction of the -O0 run time.
run_suite "$top/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKA_SANITIZE=ON -DOSKA_BUILD_BENCH=OFF
# The fuzz targets, each for a bounded time (tools/run_fuzz.sh).
bash "$top/tools/run_fuzz.sh"
