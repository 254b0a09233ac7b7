#!/usr/bin/env bash
# Checks the project's own sources (tools/style_files.sh) against
# .clang-format and .clang-tidy; exits 1 on any difference or finding.
#   tools/check_style.sh [build-dir]    (default build-tests)
#   STYLE_JOBS      processes at once (all cores)
#   STYLE_TIDY_TESTS=1  also runs clang-tidy over the test sources: each
#                   parses GoogleTest's templates, which triples the time.
# clang-tidy reads the compile commands of the build folder, which is
# (re)configured here to write them; nothing is compiled.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
build=${1:-$top/build-tests}
case $build in /*) ;; *) build=$PWD/$build ;; esac
jobs=${STYLE_JOBS:-$(nproc)}
cd "$top"
mapfile -t files < <(bash tools/style_files.sh)

echo "clang-format: ${#files[@]} files"
format_status=0
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 16 clang-format --dry-run --Werror || format_status=1
if [ $format_status -ne 0 ]; then
  echo "Formatting differs from .clang-format: run tools/format_tree.sh." >&2
fi

# The fuzz targets are compiled only by clang with libFuzzer (tools/run_fuzz.sh),
# so they have no entry in this compile database; their headers come from src.
cmake -S "$top" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
pattern='^(src|bench|python)/.*\.cpp$'
if [ "${STYLE_TIDY_TESTS:-0}" = 1 ]; then pattern='^(src|bench|python|tests)/.*\.cpp$'; fi
# Only files the build compiles (a build without benchmarks has none of bench/).
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep -E "$pattern" |
  grep -xFf <(grep -oE '"file": *"[^"]*"' "$build/compile_commands.json" |
              sed -E 's|^"file": *"||; s|"$||; s|^'"$top"'/||' | sort -u))
echo "clang-tidy: ${#sources[@]} files"
if [ ${#sources[@]} -eq 0 ]; then
  echo "No source of the project in $build/compile_commands.json." >&2
  exit 1
fi
tidy_status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# --quiet drops the count of suppressed diagnostics; each finding is an error
# (WarningsAsErrors), so any finding fails its process and xargs.
printf '%s\0' "${sources[@]}" |
  xargs -0 -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || tidy_status=1
if [ $tidy_status -ne 0 ]; then
  # Headers are checked with every file that includes them: print each finding once.
  grep -E ': (warning|error): |^Error ' "$log" | sort -u >&2 || cat "$log" >&2
  echo "clang-tidy found the problems above." >&2
fi
[ $format_status -eq 0 ] && [ $tidy_status -eq 0 ]
