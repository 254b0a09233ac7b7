#!/usr/bin/env bash
# Formats the project's own sources (tools/style_files.sh) in place with
# .clang-format: what tools/check_style.sh then accepts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/style_files.sh | tr '\n' '\0' | xargs -0 -P "$(nproc)" -n 16 clang-format -i
