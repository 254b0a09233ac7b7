#include "output/Ccp4MapFile.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include <gemmi/ccp4.hpp>

#include "output/GemmiSymmetry.h"
#include "output/WholeFile.h"
#include "run/Messages.h"

namespace {

// CCP4 header words (1-based, as gemmi numbers them).
constexpr int kWordSpaceGroup = 23;
constexpr int kWordLabelCount = 56;
constexpr int kWordFirstLabel = 57;
constexpr int kLabelWords = 20;
constexpr size_t kLabelBytes = 80;

// gemmi's space group whose operators are exactly the working ones, or null.
const gemmi::SpaceGroup* MatchingSpaceGroup(const CellDensity& density) {
  const gemmi::SpaceGroup* group = SpaceGroupOfOperators(density.operators);
  return group != nullptr && group->number == density.groupNumber ? group : nullptr;
}

// Readers take ISPG for the group's reference setting and apply its
// operators; a number is only safe when the run's setting is that one.
bool IsReferenceSetting(const gemmi::SpaceGroup* group) {
  return group != nullptr && gemmi::find_spacegroup_by_number(group->number) == group;
}

void SetLabel(gemmi::Ccp4<float>& map, int index, const std::string& text) {
  std::string label = text.substr(0, kLabelBytes);
  label.resize(kLabelBytes, ' ');
  map.set_header_str(kWordFirstLabel + index * kLabelWords, label);
}

void FillHeader(gemmi::Ccp4<float>& map, const CellDensity& density, const gemmi::SpaceGroup* group) {
  const bool numbered = IsReferenceSetting(group);
  map.grid.spacegroup = numbered ? group : &gemmi::get_spacegroup_p1();
  map.update_ccp4_header(2, true);
  map.set_header_i32(kWordSpaceGroup, numbered ? density.groupNumber : 1);
  SetLabel(map, 0, "OSKA MEM density, content per cubic angstrom");
  if (numbered) {
    map.set_header_i32(kWordLabelCount, 1);
    return;
  }
  // The whole cell is in the file, so P 1 loses nothing; the labels keep
  // the run's group for a reader that looks.
  const std::string setting = group != nullptr ? group->xhm() : "no setting gemmi knows";
  SetLabel(map, 1, "Written as P 1 over the whole cell: space group " + std::to_string(density.groupNumber));
  SetLabel(map, 2, "in the setting " + setting + ", which has no number readers agree on");
  map.set_header_i32(kWordLabelCount, 3);
}

gemmi::Ccp4<float> BuildMap(const CellDensity& density) {
  gemmi::Ccp4<float> map;
  const float* c = density.cell;
  map.grid.set_unit_cell(c[0], c[1], c[2], c[3], c[4], c[5]);
  // The grid is the run's; gemmi's preferred factors do not matter here.
  map.grid.set_size_without_checking(density.grid[0], density.grid[1], density.grid[2]);
  map.grid.data.assign(density.values.begin(), density.values.end());
  FillHeader(map, density, MatchingSpaceGroup(density));
  return map;
}

}  // namespace

bool WriteCcp4Map(const std::string& path, const CellDensity& density) {
  gemmi::Ccp4<float> map;
  try {
    map = BuildMap(density);
  } catch (const std::exception&) {
    PrintFailure("Failed to write %s\n", path.c_str());
    return false;
  }
  // The header words, then the floats (mode 2): what gemmi's own writer
  // writes, here through a file that is replaced whole.
  WholeFile file(path);
  if (!file.Open()) return false;
  std::fwrite(map.ccp4_header.data(), 4, map.ccp4_header.size(), file.Stream());
  std::fwrite(map.grid.data.data(), sizeof(float), map.grid.data.size(), file.Stream());
  return file.Commit();
}
