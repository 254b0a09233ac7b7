// Cell parameters, bases, group by number and setting, operator lists and the
// Laue symbol of the current group.
#include "core/UnitCell.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Matrix4D.h"
#include "core/SpaceGroupTable.h"

namespace {

// The destination must hold 24 bytes; longer symbols are cut and always terminated.
void CopySymbol(char* destination, const char* source) { std::snprintf(destination, 24, "%s", source); }

// A copy of the operator with its translation reduced into [0, 1).
Matrix4D* ReducedCopy(const Matrix4D& source) {
  // The caller owns the returned copy.
  Matrix4D* copy = new Matrix4D(source);
  copy->ReduceTranslation();
  return copy;
}

}  // namespace

UnitCell::UnitCell() { InitCell(3); }

UnitCell::~UnitCell() = default;

void UnitCell::InitCell(int dimension) {
  basis_.Resize(dimension, dimension);
  basis_.SetIdentity();
  reciprocalBasis_.Resize(dimension, dimension);
  reciprocalBasis_.SetIdentity();
  centrosymmetric_ = 0;
  latticePoints_ = 1;
  CopySymbol(symbol_, "P 1");
  number_ = 1;
  setting_ = 1;
  // The sign of systemCode_ steers later calls: a positive value is recomputed from the number, -1
  // builds operators from the first entry of group 1, and 0 keeps the cell's own operator list.
  systemCode_ = 1;
  const float initial[6] = {1, 1, 1, 90, 90, 90};
  for (int i = 0; i < 6; ++i) {
    cell_[i] = initial[i];
    cellSigma_[i] = 0;
  }
}

// Codes 1 to 7 follow the number ranges; the seven listed trigonal numbers, the
// rhombohedral-lattice groups, get 8 instead of 5.
int UnitCell::CrystalSystemCode() const {
  const int n = number_;
  if (n > 230) return 0;
  if (n > 194) return 7;
  if (n > 167) return 6;
  if (n > 142) {
    switch (n) {
      case 146:
      case 148:
      case 155:
      case 160:
      case 161:
      case 166:
      case 167:
        return 8;
      default:
        return 5;
    }
  }
  if (n > 74) return 4;
  if (n > 15) return 3;
  if (n > 2) return 2;
  if (n > 0) return 1;
  return 0;
}

int UnitCell::SetGroup(int number, int setting) {
  bool found = true;
  // The lookup runs only while the cell's current number and setting are positive. A missing
  // setting, such as SetGroup(14, 99) with no 99th setting, leaves P 1 and returns 0.
  if (number_ > 0 && setting_ > 0) {
    const _SpaceGroup* entry = SpaceGroups().Entry(number, setting - 1);
    found = entry != nullptr;
    if (found) {
      CopySymbol(symbol_, entry->symbol_);
      number_ = number;
      setting_ = setting;
    } else {
      // Not in the table: keep the cell usable as P 1 and tell the caller.
      CopySymbol(symbol_, "P 1");
      number_ = 1;
      setting_ = 1;
    }
  }
  if (systemCode_ > 0)
    systemCode_ = CrystalSystemCode();
  else if (systemCode_ < 0)
    CopySymbol(symbol_, "Custom");
  return found ? number_ : 0;
}

void UnitCell::BuildOperators() {
  if (systemCode_ == 0) {
    centrosymmetric_ = 0;
    latticePoints_ = 1;
    BuildRepresentatives();
    return;
  }
  const _SpaceGroup* entry =
      systemCode_ == -1 ? SpaceGroups().Entry(1, 0) : SpaceGroups().Entry(number_, setting_ - 1);
  operators_.clear();
  if (entry == nullptr) {
    // No such entry (or no table): the identity alone, as for P 1.
    centrosymmetric_ = 0;
    latticePoints_ = 1;
    flags_ = 0;
    operators_.add(new Matrix4D());
  } else {
    latticePoints_ = entry->latticePoints_;
    centrosymmetric_ = entry->centrosymmetric_;
    flags_ = entry->flags_;
    for (size_t i = 0; i < entry->operators_.size(); ++i)
      operators_.add(ReducedCopy(*static_cast<const Matrix4D*>(entry->operators_[i])));
    // Duplicates are removed after the translations are reduced, since operators that differ by a
    // whole lattice translation only become equal then.
    RemoveDuplicateMatrices(operators_);
  }
  BuildRepresentatives();
}

void UnitCell::BuildRepresentatives() {
  representatives_.clear();
  // Scans only the first size / latticePoints operators; for example, 8 operators with 2 lattice
  // points give the first 4. Each one is kept once, and a non-positive point count is treated as
  // 1.
  const size_t points = latticePoints_ > 0 ? static_cast<size_t>(latticePoints_) : 1;
  const size_t count = operators_.size() / points;
  for (size_t i = 0; i < count; ++i) {
    const Matrix4D& candidate = *static_cast<const Matrix4D*>(operators_[i]);
    bool known = false;
    for (size_t j = 0; j < representatives_.size() && !known; ++j)
      known = static_cast<const Matrix4D*>(representatives_[j])->IsEqual(candidate);
    if (!known) representatives_.add(new Matrix4D(candidate));
  }
}

const char* UnitCell::LaueSymbol(char* buffer, size_t size) const {
  const int n = number_;
  const char lattice = symbol_[0] != '\0' ? symbol_[0] : 'P';
  const char* laue = "-1";
  // Numbers outside 3 to 230 fall back to "-1".
  if (n >= 3 && n <= 15)
    laue = "2/m";
  else if (n >= 16 && n <= 74)
    laue = "m m m";
  else if (n >= 75 && n <= 88)
    laue = "4/m";
  else if (n >= 89 && n <= 142)
    laue = "4/m m m";
  else if (n >= 143 && n <= 148)
    laue = "-3";
  else if (n >= 149 && n <= 167) {
    const size_t length = std::strlen(symbol_);
    // In 149 to 167, a non-R symbol ending in '1', such as "P 3 2 1", gives "-3 m 1", and any
    // other gives "-3 1 m".
    if (lattice == 'R')
      laue = "-3 m";
    else if (length > 0 && symbol_[length - 1] == '1')
      laue = "-3 m 1";
    else
      laue = "-3 1 m";
  } else if (n >= 168 && n <= 176)
    laue = "6/m";
  else if (n >= 177 && n <= 194)
    laue = "6/m m m";
  else if (n >= 195 && n <= 206)
    laue = "m -3";
  else if (n >= 207 && n <= 230)
    laue = "m -3 m";
  // With size 0 the buffer is returned untouched.
  if (size > 0) std::snprintf(buffer, size, "%c %s", lattice, laue);
  return buffer;
}

namespace {

constexpr float kStraightAngle = 180.0f;

}  // namespace

bool UnitCell::ComputeBasis(const float parameters[6]) {
  const double degree = M_PI / 180.0;
  const double a = parameters[0], b = parameters[1], c = parameters[2];
  const double cosAlpha = std::cos(parameters[3] * degree);
  const double cosBeta = std::cos(parameters[4] * degree);
  const double cosGamma = std::cos(parameters[5] * degree);
  const double sinGamma = std::sin(parameters[5] * degree);
  // This equals (V / abc) squared; for a cell with all angles at 90 degrees it is 1, and the basis
  // is then diag(a, b, c).
  const double volumeTerm =
      1.0 - cosAlpha * cosAlpha - cosBeta * cosBeta - cosGamma * cosGamma + 2.0 * cosAlpha * cosBeta * cosGamma;
  // Non-positive lengths or angles that close no cell (volume / abc below
  // 1e-6) would give a singular or NaN basis, which every later step would
  // carry along silently.
  if (!(a > 0 && b > 0 && c > 0) || !(volumeTerm > 1e-12) || !(std::fabs(sinGamma) > 1e-6)) return false;
  // An angle of -90 or 450 degrees has the cosine of 90 but turns the cell
  // left-handed or means nothing; cell angles lie strictly between 0 and 180.
  for (int i = 3; i < 6; ++i) {
    if (!(parameters[i] > 0.0f && parameters[i] < kStraightAngle)) return false;
  }
  // a lies along x and b in the xy plane, and the columns of A are the vectors a, b and c.
  if (basis_.dim_[0] != 3 || basis_.dim_[1] != 3) basis_.Resize(3, 3);
  MatrixDD& A = basis_;
  A(0, 0) = a;
  A(1, 0) = 0;
  A(2, 0) = 0;
  A(0, 1) = b * cosGamma;
  A(1, 1) = b * sinGamma;
  A(2, 1) = 0;
  A(0, 2) = c * cosBeta;
  A(1, 2) = c * (cosAlpha - cosBeta * cosGamma) / sinGamma;
  A(2, 2) = c * std::sqrt(volumeTerm) / sinGamma;
  // On any rejection above, basis_ is left as it was.
  return true;
}

bool UnitCell::SetCellParameters(const float parameters[6]) {
  // cell_ takes the new values even when they are rejected, while both bases keep their previous
  // values.
  for (int i = 0; i < 6; ++i) cell_[i] = parameters[i];
  if (!ComputeBasis(cell_)) return false;
  reciprocalBasis_.Resize(3, 3);
  reciprocalBasis_.Initialize(basis_, 'I');
  return true;
}
