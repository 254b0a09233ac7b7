# Sourced by the fuzz scripts: seeds_of TARGET lists the seed files of a
# target: the committed seeds (fuzz/seeds: the examples' data files on small
# grids), the shipped settings files and the inputs of earlier findings
# (tests/data/fuzz), which must stay fixed. Needs $top.
seeds_of() {
  local target=$1
  case $target in
    condition) ls "$top"/examples/*/*.oska "$top"/tests/data/*.oska ;;
    prf) ls "$top"/examples/*/*.prf ;;
  esac
  local dir
  for dir in "$top/fuzz/seeds/$target" "$top/tests/data/fuzz/$target"; do
    [ -d "$dir" ] && find "$dir" -type f
  done
  return 0
}
