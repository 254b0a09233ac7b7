/*
 * Builds synthetic crystallographic data sets for engine tests and reads results back. Symmetry
 * operators are integer rotations with translations stored in 24ths of a cell, so composition and
 * comparison stay exact. MakeGroup closes a set of text generators into a full operator list, and
 * NamedGroup supplies the generators for each supported name. MakeInputs expands a recipe's atoms
 * into orbits, enumerates symmetry-unique reflections with their equivalents, phases and structure
 * factors, and fills a ReflectionSet in a fixed block order: forbidden, isolated, repeated,
 * grouped pairs, unobserved. PeakDistance, WeightedCorrelation and CollectDensities inspect the
 * engine's thread blocks after it has run.
 */
#include "EngineTestData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "core/Matrix4D.h"
#include "core/OperatorText.h"
#include "settings/LambdaControlMode.h"

namespace engine_test {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Identity rotation with zero translation, the seed of every closure.
Op Identity() { return Op{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}}; }

// Wraps into 0..23 even for negative input, e.g. -6 % 24 is -6, plus 24 is 18, and 18 % 24 is 18.
int Mod24(int v) { return ((v % 24) + 24) % 24; }

// Rotation is the product a.w·b.w; translation is a.w·b.t + a.t, reduced modulo a whole cell (24).
Op Compose(const Op& a, const Op& b) {  // a after b
  Op c{};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      int v = 0;
      for (int m = 0; m < 3; ++m) v += a.w[3 * r + m] * b.w[3 * m + k];
      c.w[3 * r + k] = v;
    }
    int t = a.t[r];
    for (int m = 0; m < 3; ++m) t += a.w[3 * r + m] * b.t[m];
    c.t[r] = Mod24(t);
  }
  return c;
}

// Twelve ints, the nine rotation entries then three wrapped translations, so two operators
// differing by a whole-cell shift get the same key.
std::vector<int> Key(const Op& o) {
  std::vector<int> k(o.w, o.w + 9);
  for (int r = 0; r < 3; ++r) k.push_back(Mod24(o.t[r]));
  return k;
}

// Matrix4D is read column-major, m[r+4c] for rotation and m[12+r] for translation; a translation
// of 1/2 becomes 12. Unparsable text aborts.
Op FromText(const std::string& text) {
  Matrix4D m;
  if (!ParseXYZ(text, m)) std::abort();
  Op o{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) o.w[3 * r + c] = static_cast<int>(std::lround(m.m[r + 4 * c]));
    o.t[r] = Mod24(static_cast<int>(std::lround(m.m[r + 12] * 24.0)));
  }
  return o;
}

// Integer determinant by cofactor expansion along the first row; MakeGroup keeps only det +1
// rotations when it rebuilds a centric group.
int Det(const Op& o) {
  const int* w = o.w;
  return w[0] * (w[4] * w[8] - w[5] * w[7]) - w[1] * (w[3] * w[8] - w[5] * w[6]) +
         w[2] * (w[3] * w[7] - w[4] * w[6]);
}

}  // namespace

// Deterministic hash of seed mapped to [-1, 1): x % 200000 lies in 0..199999, divided by 100000
// gives 0..1.99999, minus 1.
double Noise(unsigned seed) {
  unsigned x = seed * 2654435761u + 12345u;
  x ^= x >> 13;
  x *= 1274126177u;
  x ^= x >> 16;
  return (x % 200000u) / 100000.0 - 1.0;
}

Group MakeGroup(const std::string& symbol, const std::vector<std::string>& generators,
                const std::vector<std::array<double, 3>>& centring) {
  std::vector<Op> gens;
  gens.reserve(generators.size());
  for (const std::string& g : generators) gens.push_back(FromText(g));
  std::vector<Op> centringOps;
  for (const std::array<double, 3>& c : centring) {
    Op o = Identity();
    // Each centring vector becomes a pure translation in 24ths, e.g. (0.5, 0.5, 0) gives (12, 12,
    // 0), and also joins the generators so the closure contains the centred operators.
    for (int r = 0; r < 3; ++r) o.t[r] = Mod24(static_cast<int>(std::lround(c[static_cast<size_t>(r)] * 24)));
    centringOps.push_back(o);
    gens.push_back(o);
  }
  // Closure of the generated group (translations modulo whole cells).
  std::vector<Op> all{Identity()};
  std::set<std::vector<int>> seen{Key(all[0])};
  // Breadth-first closure: each generator is applied on the left of every operator found so far,
  // and only unseen keys are appended, so the loop ends when a pass adds nothing.
  for (size_t i = 0; i < all.size(); ++i)
    for (const Op& g : gens) {
      const Op c = Compose(g, all[i]);
      if (seen.insert(Key(c)).second) all.push_back(c);
    }
  // One representative per rotation, in order of discovery.
  std::vector<Op> reps;
  std::set<std::vector<int>> rotations;
  // Keeps the first operator met for each distinct rotation, dropping the centred copies that
  // share its rotation.
  for (const Op& o : all)
    if (rotations.insert(std::vector<int>(o.w, o.w + 9)).second) reps.push_back(o);
  Group group;
  group.symbol = symbol;
  bool centric = false;
  for (const Op& o : reps) {
    bool inversion = true;
    // A representative is an inversion only if its rotation is -1 on the diagonal (entries 0, 4,
    // 8) and 0 elsewhere, and its translation is zero.
    for (int e = 0; e < 9; ++e) inversion = inversion && o.w[e] == ((e % 4 == 0) ? -1 : 0);
    if (inversion && o.t[0] == 0 && o.t[1] == 0 && o.t[2] == 0) centric = true;
  }
  std::vector<Op> primitive;
  if (centric) {
    // The centric list is rebuilt as each proper rotation followed by its negation, rotation and
    // translation both negated modulo 24.
    for (const Op& o : reps) {
      if (Det(o) != 1) continue;
      primitive.push_back(o);
      Op inv = o;
      for (int e = 0; e < 9; ++e) inv.w[e] = -o.w[e];
      for (int r = 0; r < 3; ++r) inv.t[r] = Mod24(-o.t[r]);
      primitive.push_back(inv);
    }
  } else {
    primitive = reps;
  }
  group.ops = primitive;
  // Every primitive operator is repeated once per centring translation; for C2/m that is 4
  // primitive plus 4 shifted by (12, 12, 0), 8 in all, with latticePoints 2.
  for (const Op& c : centringOps)
    for (const Op& p : primitive) {
      Op o = p;
      for (int r = 0; r < 3; ++r) o.t[r] = Mod24(p.t[r] + c.t[r]);
      group.ops.push_back(o);
    }
  group.latticePoints = static_cast<int>(centringOps.size()) + 1;
  group.centric = centric;
  if (group.ops.size() != all.size()) std::abort();  // every operation listed once
  return group;
}

// Maps a short name to its full symbol, generators and centring vectors; any other name aborts.
Group NamedGroup(const std::string& name) {
  if (name == "P1") return MakeGroup("P 1", {}, {});
  if (name == "P-1") return MakeGroup("P -1", {"-x,-y,-z"}, {});
  if (name == "P21/c") return MakeGroup("P 1 21/c 1", {"-x,y+1/2,-z+1/2", "-x,-y,-z"}, {});
  if (name == "C2/m") return MakeGroup("C 1 2/m 1", {"-x,y,-z", "-x,-y,-z"}, {{0.5, 0.5, 0.0}});
  if (name == "P61") return MakeGroup("P 61", {"x-y,x,z+1/6"}, {});
  if (name == "R-3m")
    return MakeGroup("R -3 m", {"-y,x-y,z", "y,x,-z", "-x,-y,-z"},
                     {{2.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 2.0 / 3}});
  if (name == "Fd-3m")
    return MakeGroup("F d -3 m",
                     {"-x+3/4,-y+1/4,z+1/2", "-x+1/4,y+1/2,-z+3/4", "z,x,y", "y+3/4,x+1/4,-z+1/2", "-x,-y,-z"},
                     {{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}});
  if (name == "Pm-3m") return MakeGroup("P m -3 m", {"-x,-y,z", "-x,y,-z", "z,x,y", "y,x,-z", "-x,-y,-z"}, {});
  std::abort();
}

// Fixes algorithm, weights, lambda and the cycle limit so tests built on these sets start from the
// same settings.
void DefaultSettings(MEMSettings& s) {
  s.algorithm_ = 0;
  s.weightD_ = 0.0;
  s.weightM_ = 0.0;
  s.lambda_ = 0.01;
  s.maxCycles_ = 1000;
  // The tests built on these sets were written for the standard control and
  // pin its iteration; the examples' tests run the default.
  s.lambdaControl_ = kLambdaControlStandard;
}

namespace {

// indices holds one flat triple per equivalent and phases one cos/sin pair each; friedel is true
// when -h is not among the equivalents, and a, b are the structure factor's cosine and sine sums.
struct Reflection {
  std::vector<int> indices;
  std::vector<double> phases;
  bool friedel = false;
  bool absent = false;
  double invD = 0;
  double a = 0, b = 0;
};

// Members a reflection stands for: its equivalents, twice without Friedel pairs.
int MemberCount(const Reflection& r) { return static_cast<int>(r.indices.size() / 3) * (r.friedel ? 2 : 1); }

// Equivalents, phases and absence of h under the full operator list.
Reflection Expand(const int h[3], const Group& g) {
  struct Entry {
    int h[3];
    double c, s;
  };
  std::vector<Entry> entries;
  for (const Op& o : g.ops) {
    int hp[3];
    for (int c = 0; c < 3; ++c) hp[c] = o.w[c] * h[0] + o.w[3 + c] * h[1] + o.w[6 + c] * h[2];
    const double phi = (o.t[0] * h[0] + o.t[1] * h[1] + o.t[2] * h[2]) / 24.0;
    bool found = false;
    for (Entry& e : entries)
      if (e.h[0] == hp[0] && e.h[1] == hp[1] && e.h[2] == hp[2]) {
        e.c += std::cos(kTwoPi * phi);
        e.s += std::sin(kTwoPi * phi);
        found = true;
        break;
      }
    if (!found) entries.push_back({{hp[0], hp[1], hp[2]}, std::cos(kTwoPi * phi), std::sin(kTwoPi * phi)});
  }
  Reflection r;
  const double J = std::hypot(entries[0].c, entries[0].s);
  r.absent = J < 1e-6;
  r.friedel = true;
  for (const Entry& e : entries) {
    r.indices.insert(r.indices.end(), {e.h[0], e.h[1], e.h[2]});
    r.phases.push_back(r.absent ? e.c : e.c / J);
    r.phases.push_back(r.absent ? e.s : e.s / J);
    if (e.h[0] == -h[0] && e.h[1] == -h[1] && e.h[2] == -h[2]) r.friedel = false;
  }
  return r;
}

// Cell lengths and angles in degrees give a matrix whose columns are a, b, c in Cartesian axes, a
// along x and b in the xy plane; its inverse, by adjugate over determinant, gives the reciprocal
// axes.
void Reciprocal(const double cell[6], double recip[9]) {
  const double d2r = kTwoPi / 360.0;
  const double ca = std::cos(cell[3] * d2r), cb = std::cos(cell[4] * d2r), cg = std::cos(cell[5] * d2r),
               sg = std::sin(cell[5] * d2r);
  double A[9] = {cell[0],
                 cell[1] * cg,
                 cell[2] * cb,
                 0,
                 cell[1] * sg,
                 cell[2] * (ca - cb * cg) / sg,
                 0,
                 0,
                 cell[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg) / sg};  // row-major
  const double det =
      A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) + A[2] * (A[3] * A[7] - A[4] * A[6]);
  // recip = inverse of A, row-major: rows are a*, b*, c*.
  recip[0] = (A[4] * A[8] - A[5] * A[7]) / det;
  recip[1] = (A[2] * A[7] - A[1] * A[8]) / det;
  recip[2] = (A[1] * A[5] - A[2] * A[4]) / det;
  recip[3] = (A[5] * A[6] - A[3] * A[8]) / det;
  recip[4] = (A[0] * A[8] - A[2] * A[6]) / det;
  recip[5] = (A[2] * A[3] - A[0] * A[5]) / det;
  recip[6] = (A[3] * A[7] - A[4] * A[6]) / det;
  recip[7] = (A[1] * A[6] - A[0] * A[7]) / det;
  recip[8] = (A[0] * A[4] - A[1] * A[3]) / det;
}

}  // namespace

EngineInputs MakeInputs(const DataSetRecipe& recipe, MEMSettings* settings, int threads) {
  const Group g = NamedGroup(recipe.group);
  EngineInputs in;
  in.settings = settings;
  in.threadCount = threads;
  for (int k = 0; k < 3; ++k) in.grid[k] = recipe.grid[k];
  for (int k = 0; k < 6; ++k) in.cell[k] = recipe.cell[k];
  in.latticePoints = g.latticePoints;
  in.centricity = g.centric ? 2 : 1;
  in.symbol = g.symbol;
  in.title = "Engine test data set";
  // Operators are passed as column-major 4×4 matrices, translation converted back to a cell
  // fraction in the last column.
  for (const Op& o : g.ops) {
    std::array<double, 16> m{};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[static_cast<size_t>(r + 4 * c)] = o.w[3 * r + c];
      m[static_cast<size_t>(12 + r)] = o.t[r] / 24.0;
    }
    m[15] = 1.0;
    in.operators.push_back(m);
  }
  double recip[9];
  Reciprocal(recipe.cell, recip);

  // Atom orbits.
  std::vector<std::array<double, 5>> sites;  // x, y, z, z0, b
  double electrons = 0.0;
  // Each atom is moved by every operator and wrapped into [0, 1); images within 1e-6 of one
  // already kept on every axis, measured around the cell, are dropped. F000 of the positive
  // channel is z0 times orbit size summed, so an 8-electron atom in a general position of P-1 adds
  // 16.
  for (const Atom& a : recipe.atoms) {
    std::vector<std::array<double, 3>> orbit;
    for (const Op& o : g.ops) {
      std::array<double, 3> p;
      const double x[3] = {a.x, a.y, a.z};
      for (int r = 0; r < 3; ++r) {
        double v = o.t[r] / 24.0;
        for (int c = 0; c < 3; ++c) v += o.w[3 * r + c] * x[c];
        p[static_cast<size_t>(r)] = v - std::floor(v);
      }
      bool dup = false;
      for (const auto& q : orbit) {
        bool same = true;
        for (int r = 0; r < 3; ++r) {
          double d = std::fabs(q[static_cast<size_t>(r)] - p[static_cast<size_t>(r)]);
          d = std::min(d, 1.0 - d);
          same = same && d < 1e-6;
        }
        dup = dup || same;
      }
      if (!dup) orbit.push_back(p);
    }
    for (const auto& p : orbit) sites.push_back({p[0], p[1], p[2], a.z0, a.b});
    electrons += a.z0 * static_cast<double>(orbit.size());
  }
  in.f000Plus = electrons;
  in.f000Minus = recipe.f000Minus;

  // Symmetry-unique reflections of the index box, all equivalents inside the grid's half ranges.
  std::vector<Reflection> observed, absent;
  std::set<std::tuple<int, int, int>> visited;
  const int M = recipe.maxIndex;
  // Scans h from M to 0 and k, l from M to -M; each equivalent and its negative are marked
  // visited, so every ±orbit is expanded once. A reflection is kept only if every equivalent has
  // |index| < grid/2 on each axis, e.g. below 4 on an 8-point axis.
  for (int h = M; h >= 0; --h)
    for (int k = M; k >= -M; --k)
      for (int l = M; l >= -M; --l) {
        if (h == 0 && k == 0 && l == 0) continue;
        if (visited.count(std::make_tuple(h, k, l))) continue;
        const int hv[3] = {h, k, l};
        Reflection r = Expand(hv, g);
        bool inside = true;
        for (size_t e = 0; e < r.indices.size(); e += 3) {
          visited.insert(std::make_tuple(r.indices[e], r.indices[e + 1], r.indices[e + 2]));
          visited.insert(std::make_tuple(-r.indices[e], -r.indices[e + 1], -r.indices[e + 2]));
          for (int c = 0; c < 3; ++c)
            inside = inside && std::abs(r.indices[e + static_cast<size_t>(c)]) < recipe.grid[c] / 2;
        }
        if (!inside) continue;
        double v[3];
        // h·a* + k·b* + l·c* from the reciprocal rows, whose length is 1/d; s2 is (1/d)²/4, the
        // argument of each site's exp(-b·s2) scattering falloff.
        for (int c = 0; c < 3; ++c) v[c] = recip[c] * h + recip[3 + c] * k + recip[6 + c] * l;
        r.invD = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double s2 = r.invD * r.invD / 4.0;
        for (const auto& site : sites) {
          const double f = site[3] * std::exp(-site[4] * s2);
          const double phase = kTwoPi * (h * site[0] + k * site[1] + l * site[2]);
          r.a += f * std::cos(phase);
          r.b += f * std::sin(phase);
        }
        // Centric groups keep only the cosine part.
        if (g.centric) r.b = 0.0;
        (r.absent ? absent : observed).push_back(r);
      }

  ReflectionSet& set = in.reflections;
  // Each requested count is clipped to what the scan produced; isolated reflections take whatever
  // observed ones remain after unobserved and grouped are set aside.
  const int forbidden = std::min<int>(recipe.forbidden, static_cast<int>(absent.size()));
  const int unobserved = std::min<int>(recipe.unobserved, static_cast<int>(observed.size()));
  const int grouped = std::min<int>(2 * recipe.groupsOfTwo, static_cast<int>(observed.size()) - unobserved);
  const int isolated = static_cast<int>(observed.size()) - unobserved - grouped;
  // Sigma is a fraction of |F| plus a floor, and the set stores its inverse.
  auto sigmaOf = [&](double a, double b) { return recipe.sigmaFraction * std::hypot(a, b) + recipe.sigmaFloor; };
  for (int j = 0; j < forbidden; ++j) {
    const Reflection& r = absent[static_cast<size_t>(j)];
    set.Append(r.indices, r.phases, r.friedel, r.invD, 0.0, 0.0, 0.0);
  }
  for (int j = 0; j < isolated; ++j) {
    const Reflection& r = observed[static_cast<size_t>(j)];
    set.Append(r.indices, r.phases, r.friedel, r.invD, r.a, r.b, 1.0 / sigmaOf(r.a, r.b));
  }
  const int repeated = std::min(recipe.repeatedIsolated, isolated);
  // The first repeated isolated reflections are appended a second time with identical data, and
  // isolatedCount includes these copies.
  for (int j = 0; j < repeated; ++j) {
    const Reflection& r = observed[static_cast<size_t>(j)];
    set.Append(r.indices, r.phases, r.friedel, r.invD, r.a, r.b, 1.0 / sigmaOf(r.a, r.b));
  }
  // A pair's members carry no own value; the group stores one value shared by both. Without
  // intensity it is the member-weighted root mean square of |F|, e.g. m1 = 2, m2 = 4, |F|² = 9 and
  // 36 give sqrt((18 + 144) / 6) = sqrt(27).
  for (int gi = 0; gi < grouped / 2; ++gi) {
    const Reflection& r1 = observed[static_cast<size_t>(isolated + 2 * gi)];
    const Reflection& r2 = observed[static_cast<size_t>(isolated + 2 * gi + 1)];
    const double m1 = MemberCount(r1), m2 = MemberCount(r2);
    const double i1 = r1.a * r1.a + r1.b * r1.b, i2 = r2.a * r2.a + r2.b * r2.b;
    const double value =
        recipe.intensity ? (m1 * r1.a + m2 * r2.a) / (m1 + m2) : std::sqrt((m1 * i1 + m2 * i2) / (m1 + m2));
    const double v = 1.0 / (recipe.sigmaFraction * std::fabs(value) + recipe.sigmaFloor);
    set.Append(r1.indices, r1.phases, r1.friedel, r1.invD, 0.0, 0.0, v);
    set.Append(r2.indices, r2.phases, r2.friedel, r2.invD, 0.0, 0.0, v);
    set.groupSizes.push_back(2);
    set.groupValues.push_back(value);
    set.groupInvSigmas.push_back(v);
  }
  // Forbidden and unobserved entries get zero values and zero inverse sigma.
  for (int j = 0; j < unobserved; ++j) {
    const Reflection& r = observed[static_cast<size_t>(isolated + grouped + j)];
    set.Append(r.indices, r.phases, r.friedel, r.invD, 0.0, 0.0, 0.0);
  }
  set.forbiddenCount = forbidden;
  set.isolatedCount = isolated + repeated;
  set.groupedCount = grouped;
  set.groupCount = grouped / 2;
  set.unobservedCount = unobserved;
  return in;
}

// Two atoms in a cell with a 97° angle on a 20-point grid, indices up to 5, four grouped pairs and
// five unobserved reflections.
DataSetRecipe SmallTwoAtomStructure(const char* group, double sigmaFraction, double sigmaFloor) {
  DataSetRecipe recipe;
  recipe.group = group;
  const double cell[6] = {5.5, 6.0, 6.5, 90, 97, 90};
  for (int k = 0; k < 6; ++k) recipe.cell[k] = cell[k];
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 20;
  recipe.atoms = {{0.15, 0.20, 0.30, 8, 1.0}, {0.40, 0.10, 0.05, 6, 1.2}};
  recipe.maxIndex = 5;
  recipe.sigmaFraction = sigmaFraction;
  recipe.sigmaFloor = sigmaFloor;
  recipe.groupsOfTwo = 4;
  recipe.unobserved = 5;
  return recipe;
}

// Uneven 10×12×8 grid with indices up to 3, adding forbidden reflections and a negative-channel
// F000 to the grouped and unobserved ones.
DataSetRecipe DerivativeCheckStructure(const char* group, double f000Minus) {
  DataSetRecipe recipe;
  recipe.group = group;
  recipe.grid[0] = 10;
  recipe.grid[1] = 12;
  recipe.grid[2] = 8;
  recipe.maxIndex = 3;
  recipe.atoms = {{0.12, 0.27, 0.31, 6, 1.2}, {0.37, 0.08, 0.21, 8, 0.9}};
  recipe.groupsOfTwo = 3;
  recipe.forbidden = 2;
  recipe.unobserved = 2;
  recipe.f000Minus = f000Minus;
  recipe.sigmaFraction = 0.3;
  recipe.sigmaFloor = 1.0;
  return recipe;
}

// Finds the voxel with the largest positive-channel density, then measures, in grid steps on each
// axis, the distance to the nearest symmetry image of any atom. Differences use the minimum image:
// on a 20-point grid a difference of 19.5 becomes 19.5 - 20·round(0.975) = -0.5.
double PeakDistance(MEMEngineState& e, const DataSetRecipe& recipe) {
  double best = -1.0;
  int at[3] = {0, 0, 0};
  for (size_t t = 0; t < e.threads_.size(); ++t) {
    const ThreadData* b = e.threads_[t];
    for (int i = 0; i < b->voxelCount_; ++i)
      if (b->rhoPlus_.p_[i] > best) {
        best = b->rhoPlus_.p_[i];
        for (int k = 0; k < 3; ++k) at[k] = b->coords_[3 * static_cast<size_t>(i) + static_cast<size_t>(k)];
      }
  }
  double nearest = 1e9;
  for (const Atom& a : recipe.atoms)
    for (const Op& o : NamedGroup(recipe.group).ops) {
      const double x[3] = {a.x, a.y, a.z};
      double d2 = 0.0;
      for (int r = 0; r < 3; ++r) {
        double v = o.t[r] / 24.0;
        for (int col = 0; col < 3; ++col) v += o.w[3 * r + col] * x[col];
        double d = v * recipe.grid[r] - at[r];
        d -= recipe.grid[r] * std::round(d / recipe.grid[r]);
        d2 += d * d;
      }
      nearest = std::min(nearest, std::sqrt(d2));
    }
  return nearest;
}

// Weighted Pearson correlation: weighted means first, then weighted covariance over the root of
// both variances. Mismatched lengths or empty input return NaN.
double WeightedCorrelation(const std::vector<double>& a, const std::vector<double>& b,
                           const std::vector<double>& weight) {
  if (a.size() != b.size() || a.size() != weight.size() || a.empty()) return std::nan("");
  double w = 0, ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    w += weight[i];
    ma += weight[i] * a[i];
    mb += weight[i] * b[i];
  }
  ma /= w;
  mb /= w;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double da = a[i] - ma, db = b[i] - mb;
    ab += weight[i] * da * db;
    aa += weight[i] * da * da;
    bb += weight[i] * db * db;
  }
  return ab / std::sqrt(aa * bb);
}

// Appends without clearing, positive channel first and then negative, skipping a channel whose
// F000 is exactly zero; each voxel's weight is its multiplicity, in thread-block order.
void CollectDensities(const MEMEngineState& e, std::vector<double>& density, std::vector<double>& weight) {
  for (int channel = 0; channel < 2; ++channel) {
    if ((channel == 0 ? e.in_.f000Plus : e.in_.f000Minus) == 0.0) continue;
    for (const ThreadData* b : e.threads_)
      for (int i = 0; i < b->voxelCount_; ++i) {
        density.push_back(channel == 0 ? b->rhoPlus_.p_[i] : b->rhoMinus_.p_[i]);
        weight.push_back(b->multiplicity_[static_cast<size_t>(i)]);
      }
  }
}

}  // namespace engine_test
