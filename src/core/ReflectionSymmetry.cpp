// Symmetry expansion of reflection lists and the generation of all
// independent reflections of an index box.
#include "core/ReflectionSymmetry.h"

#include <cmath>
#include <vector>

#include "core/Matrix4D.h"
#include "dataset/StructureFactor.h"

namespace {

// Phases are carried in cycles, so this turns a phase t.h into the angle whose cosine and sine are
// summed.
const double kTwoPi = 6.283185307179586;
// Fixes the size of every index array here; UsableDimension rejects any n above it, so the fixed
// arrays cannot overflow.
const int kMaxIndices = 3;

// Every element of the lists passed here is treated as a StructureFactor.
StructureFactor* ReflectionAt(const VectorBase& list, size_t i) { return static_cast<StructureFactor*>(list[i]); }

// Distinct equivalents of one reflection: n unrounded indices, then the sums
// of cos 2 pi phi and sin 2 pi phi over the operators that produced them.
class EntryList {
public:
  explicit EntryList(int n) : n_(n) {}
  // Each entry is n_ indices followed by a cosine sum and a sine sum, so it takes n_ + 2 doubles;
  // for n_ = 3, entry e starts at 5e.
  size_t Count() const { return values_.size() / (n_ + 2); }
  const double* Entry(size_t e) const { return values_.data() + e * (n_ + 2); }
  double* Entry(size_t e) { return values_.data() + e * (n_ + 2); }

  void Clear() { values_.clear(); }

  // Entry 0 becomes h with zero sums, so only the operators that map h onto itself add to it; its
  // sums then measure the stabiliser.
  void Start(const double* h) {
    values_.assign(h, h + n_);
    values_.push_back(0);
    values_.push_back(0);
  }

  // Images that agree with an entry within kSymmetryTolerance in every index are merged, so each
  // distinct equivalent is stored once, with the phase factors of all operators that produced it
  // summed.
  void Add(const double* h, double phase) {
    const double c = std::cos(kTwoPi * phase);
    const double s = std::sin(kTwoPi * phase);
    for (size_t e = 0; e < Count(); ++e) {
      double* entry = Entry(e);
      bool same = true;
      for (int k = 0; k < n_ && same; ++k) same = std::fabs(entry[k] - h[k]) <= kSymmetryTolerance;
      if (same) {
        entry[n_] += c;
        entry[n_ + 1] += s;
        return;
      }
    }
    // No entry matched, so a new one is appended carrying this operator's own cosine and sine.
    values_.insert(values_.end(), h, h + n_);
    values_.push_back(c);
    values_.push_back(s);
  }

  // A reflection is absent when the phase factors of its stabiliser cancel; for example, two
  // operators with phases 0 and 0.5 sum to (1 + -1, 0) = (0, 0). An empty list also counts as
  // absent.
  bool FirstIsAbsent() const {
    return Count() == 0 ||
           (std::fabs(Entry(0)[n_]) <= kSymmetryTolerance && std::fabs(Entry(0)[n_ + 1]) <= kSymmetryTolerance);
  }

  // Turns the sums into unit phase factors; returns the stabiliser order.
  int Normalise() {
    // When the first entry is not absent, its stabiliser phases all agree, so the length of its
    // sum equals the stabiliser order; for example, (2, 0) gives 2. Callers reach this only after
    // FirstIsAbsent is false, so j is never zero here.
    const double j = std::hypot(Entry(0)[n_], Entry(0)[n_ + 1]);
    for (size_t e = 0; e < Count(); ++e) {
      Entry(e)[n_] /= j;
      Entry(e)[n_ + 1] /= j;
    }
    // Every entry is divided by the first entry's magnitude j, not by its own length.
    return static_cast<int>(std::lround(j));
  }

  // Overwrites the record's indices and phases with one rounded index group and one (cos, sin)
  // pair per entry, in the order the entries were found.
  void FillRecord(StructureFactor& record) const {
    record.indexWidth_ = n_;
    record.phaseWidth_ = 2;
    record.indices_.clear();
    record.phases_.clear();
    for (size_t e = 0; e < Count(); ++e) {
      const double* entry = Entry(e);
      for (int k = 0; k < n_; ++k) record.indices_.push_back(static_cast<int>(std::lround(entry[k])));
      record.phases_.push_back(entry[n_]);
      record.phases_.push_back(entry[n_ + 1]);
    }
  }

private:
  int n_;
  std::vector<double> values_;
};

// (h', phi) = S^T (h, 0): h' = R^T h and phi = t.h in cycles.
void ApplyOperator(const MatrixD& op, const double* h, int n, double* image, double& phase) {
  // The last column of the operator holds the translation, whichever width the matrix has.
  const int last = op.dim_[1] - 1;
  for (int j = 0; j < n; ++j) {
    double sum = 0;
    // Column-major access with leading dimension ld_, so image[j] sums op(i, j) h[i], which is R
    // transposed times h.
    for (int i = 0; i < n; ++i) sum += op.p_[i + j * op.ld_] * h[i];
    image[j] = sum;
  }
  phase = 0;
  for (int i = 0; i < n; ++i) phase += op.p_[i + last * op.ld_] * h[i];
}

// The operators to use; an empty list means the identity alone, so that a
// cell whose operators were never built does not make every reflection
// absent.
class OperatorView {
public:
  explicit OperatorView(const VectorBase& operators) : operators_(operators) {}
  // An empty operator list counts as one operator, which At answers with identity_.
  size_t Count() const { return operators_.size() == 0 ? 1 : operators_.size(); }
  const MatrixD& At(size_t i) const {
    if (operators_.size() == 0) return identity_;
    return *static_cast<const MatrixD*>(operators_[i]);
  }

private:
  // Holds a reference, so the view must not outlive the list it was built from.
  const VectorBase& operators_;
  Matrix4D identity_;
};

// Each operator needs n rows and at least n + 1 columns, because ApplyOperator reads a translation
// column after the n rotation columns.
bool UsableDimension(int n, const VectorBase& operators, const MatrixD& basis) {
  if (n < 1 || n > kMaxIndices) return false;
  if (basis.dim_[0] < n || basis.dim_[1] < n) return false;
  for (size_t i = 0; i < operators.size(); ++i) {
    const MatrixD& op = *static_cast<const MatrixD*>(operators[i]);
    if (op.dim_[0] < n || op.dim_[1] < n + 1) return false;
  }
  return true;
}

bool HoldsGroup(const StructureFactor& record, const int* group, int n) {
  // Indices are read in groups of n; a trailing partial group is ignored.
  const size_t groups = record.indices_.size() / n;
  for (size_t g = 0; g < groups; ++g) {
    bool same = true;
    for (int k = 0; k < n && same; ++k) same = record.indices_[g * n + k] == group[k];
    if (same) return true;
  }
  return false;
}

// The flag is set first and cleared only when -h, taken from the first index group, is among the
// record's equivalents; a record with no full group keeps the flag.
void SetFriedelFlag(StructureFactor& record, int n) {
  record.flags_ |= StructureFactor::kFriedelMateMissing;
  if (record.indices_.size() < static_cast<size_t>(n)) return;
  int opposite[kMaxIndices];
  for (int k = 0; k < n; ++k) opposite[k] = -record.indices_[k];
  if (HoldsGroup(record, opposite, n)) record.flags_ &= ~StructureFactor::kFriedelMateMissing;
}

}  // namespace

// B holds the rows a*, b*, c*.
double InverseD(const MatrixD& basis, const double* h, int n) {
  // Sums the squares of the components of B transposed times h; for example, an identity basis and
  // h = (1, 2, 2) give 3.
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    double component = 0;
    for (int i = 0; i < n; ++i) component += basis.p_[i + j * basis.ld_] * h[i];
    sum += component * component;
  }
  return std::sqrt(sum);
}

int ExpandReflections(VectorBase& list, VectorBase& absent, const VectorBase& operators,
                      const MatrixD& reciprocalBasis, int n, bool friedelCheck) {
  // With an unusable dimension nothing is touched and 0 is returned.
  if (!UsableDimension(n, operators, reciprocalBasis)) return 0;
  const OperatorView ops(operators);
  int moved = 0;
  EntryList entries(n);
  // The records kept, in order: one pass instead of an erase per absent
  // record, which made long lists (unmerged data) quadratic.
  VectorBase kept;
  kept.reserve(list.size());
  for (size_t position = 0; position < list.size(); ++position) {
    StructureFactor& record = *ReflectionAt(list, position);
    // Missing indices stay 0, so a record holding fewer than n indices is expanded as if padded
    // with zeros.
    double h[kMaxIndices] = {0, 0, 0};
    for (int k = 0; k < n && k < static_cast<int>(record.indices_.size()); ++k) h[k] = record.indices_[k];
    // Start keeps h itself as entry 0, so the absence test and the stabiliser order refer to the
    // record's own indices.
    entries.Start(h);
    record.indices_.clear();
    record.phases_.clear();
    record.invD_ = InverseD(reciprocalBasis, h, n);
    for (size_t s = 0; s < ops.Count(); ++s) {
      double image[kMaxIndices];
      double phase;
      ApplyOperator(ops.At(s), h, n, image, phase);
      entries.Add(image, phase);
    }
    const bool isAbsent = entries.FirstIsAbsent();
    if (isAbsent) {
      // An absent record gets zero calculated F and keeps its old stabilizer_, because Normalise
      // would divide by a zero sum.
      record.fCalc_[0] = record.fCalc_[1] = 0;
    } else {
      record.stabilizer_ = entries.Normalise();
    }
    // Absent records still get their equivalents, with unnormalised phase sums.
    entries.FillRecord(record);
    if (friedelCheck) SetFriedelFlag(record, n);
    if (isAbsent) {
      // The record's pointer goes to absent and, after the swap, is no longer in list.
      absent.add(&record);
      ++moved;
    } else {
      kept.add(&record);
    }
  }
  // list keeps the present records in their original order; the return value counts those moved
  // out.
  list.swap(kept);
  return moved;
}

void GenerateReflections(VectorBase& out, const StructureFactor& templ, const VectorBase& operators,
                         const MatrixD& reciprocalBasis, const int* bounds, bool halfSpace, double dLow,
                         double sLow) {
  // out is emptied even when the input is rejected below.
  out.clear();
  const int n = static_cast<int>(templ.indexWidth_);
  if (!UsableDimension(n, operators, reciprocalBasis)) return;
  int extent[kMaxIndices];
  size_t total = 1;
  for (int k = 0; k < n; ++k) {
    // A negative bound yields no reflections.
    if (bounds[k] < 0) return;
    extent[k] = 2 * bounds[k] + 1;
    total *= static_cast<size_t>(extent[k]);
  }
  // Only "already seen" is ever asked of a slot, so one bit per triple will
  // do (a 255^3 box takes 2 MB instead of 130 MB of 64-bit slots).
  std::vector<bool> visited(total, false);
  // Mixed-radix slot with the first index turning fastest. With bounds {2,3,4} (extents 5, 7 and
  // 9), (-2,-3,-4) maps to 0 and (2,3,4) maps to 4 + 6*5 + 8*35 = 314.
  auto slotOf = [&](const int* index) {
    size_t slot = 0, stride = 1;
    for (int k = 0; k < n; ++k) {
      slot += static_cast<size_t>(index[k] + bounds[k]) * stride;
      stride *= static_cast<size_t>(extent[k]);
    }
    return slot;
  };

  const OperatorView ops(operators);
  EntryList entries(n);
  int index[kMaxIndices];
  for (int k = 0; k < n; ++k) index[k] = bounds[k];
  // In half-space mode the first index never goes below 0.
  const int lowest0 = halfSpace ? 0 : -bounds[0];
  for (;;) {
    // A triple already marked as an image of an earlier reflection is skipped, so each orbit is
    // generated once.
    if (!visited[slotOf(index)]) {
      double h[kMaxIndices];
      for (int k = 0; k < n; ++k) h[k] = index[k];
      const double s = InverseD(reciprocalBasis, h, n);
      // Excludes the origin and keeps d = 1/s at or above dLow and s at or above sLow. The negated
      // comparisons mean a NaN limit rejects nothing.
      if (s > kSymmetryTolerance && !(1.0 / s < dLow) && !(s < sLow)) {
        // Clear rather than Start, so entry 0 is the first image inside the box, not h itself.
        entries.Clear();
        for (size_t o = 0; o < ops.Count(); ++o) {
          double image[kMaxIndices];
          double phase;
          ApplyOperator(ops.At(o), h, n, image, phase);
          int rounded[kMaxIndices];
          bool inside = true;
          for (int k = 0; k < n && inside; ++k) {
            const double r = std::nearbyint(image[k]);
            // Images outside the box are dropped: they neither mark a slot nor join the entries.
            inside = std::fabs(r) <= bounds[k];
            rounded[k] = inside ? static_cast<int>(r) : 0;
          }
          if (!inside) continue;
          visited[slotOf(rounded)] = true;
          entries.Add(image, phase);
        }
        if (!entries.FirstIsAbsent()) {
          StructureFactor* record = templ.Clone();
          record->invD_ = s;
          record->stabilizer_ = entries.Normalise();
          entries.FillRecord(*record);
          out.add(record);
        }
      }
    }
    // Odometer: the last index turns fastest, each from its bound downwards.
    int k = n - 1;
    // Count down from the bounds with carry. For n = 2, bounds {1,1} and halfSpace, the order is
    // (1,1) (1,0) (1,-1) (0,1) (0,0) (0,-1), and then index 0 drops below 0, so k reaches -1.
    while (k >= 0) {
      const int lowest = k == 0 ? lowest0 : -bounds[k];
      if (--index[k] >= lowest) break;
      index[k] = bounds[k];
      --k;
    }
    if (k < 0) break;
  }
  SortByInvD(out);
}

int RemoveObserved(VectorBase& generated, VectorBase& observed, const VectorBase& /*operators*/,
                   const MatrixD& /*reciprocalBasis*/, int n) {
  if (n < 1 || n > kMaxIndices) return 0;
  // The observed records are scanned in invD order.
  VectorBase sorted(observed);
  SortByInvD(sorted);
  int removed = 0;
  size_t start = 0;
  // The generated records kept, in order (one pass, not an erase per match).
  VectorBase kept;
  kept.reserve(generated.size());
  for (size_t g = 0; g < generated.size(); ++g) {
    StructureFactor& candidate = *ReflectionAt(generated, g);
    const double invD = candidate.invD_;
    bool erased = false;
    for (size_t o = start; o < sorted.size(); ++o) {
      const StructureFactor& seen = *ReflectionAt(sorted, o);
      // The start position only moves forward, which presumes generated and sorted both run in
      // increasing invD; observed records more than 1e-5 below this candidate are skipped by later
      // candidates too.
      if (invD > seen.invD_ + 1e-5) {
        start = o;
        continue;
      }
      if (invD < seen.invD_ - 1e-5) break;
      // A candidate is removed when the first n indices of an observed record with the same invD
      // form one of its equivalent groups; observed records with fewer than n indices never match.
      if (seen.indices_.size() >= static_cast<size_t>(n) && HoldsGroup(candidate, seen.indices_.data(), n)) {
        ++removed;
        erased = true;
        break;
      }
    }
    if (!erased) kept.add(&candidate);
  }
  // generated keeps its unmatched records in their order; the return value counts those dropped.
  generated.swap(kept);
  return removed;
}
