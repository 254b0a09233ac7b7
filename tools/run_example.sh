#!/usr/bin/env bash
# Installs what is missing, builds oska (Release) and runs a MEM analysis of
# the silicon example. The results are written beside the example's data.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install_deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DOSKA_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target oska
example="${1:-$top/examples/si/si.oska}"
"$top/build/oska" "$example" </dev/null
