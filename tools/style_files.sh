#!/usr/bin/env bash
# Prints the project's own C++ sources and headers, one a line, relative to
# the source root: what tools/check_style.sh checks and tools/format_tree.sh
# formats. Third-party code is not in the tree; the data tables are read at
# run time, not compiled, so no generated source is left out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
find src include tests bench fuzz tools python -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | LC_ALL=C sort
