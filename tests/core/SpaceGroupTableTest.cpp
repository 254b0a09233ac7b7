// The space-group database as loaded from the program's own data files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SpaceGroupTestSupport.h"
#include "core/SpaceGroupLoader.h"
#include "core/SpaceGroupStaticTables.h"
#include "core/SpaceGroupTable.h"

namespace {

using sg_test::FindOperator;
using sg_test::IsClosed;

class SpaceGroupTableTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    table_ = new SpaceGroupTable;
    const auto start = std::chrono::steady_clock::now();
    loaded_ = LoadSpaceGroupTables(*table_, std::string(OSKA_DATA_DIR) + "/");
    const auto end = std::chrono::steady_clock::now();
    loadMilliseconds_ = std::chrono::duration<double, std::milli>(end - start).count();
  }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }

  static SpaceGroupTable* table_;
  static bool loaded_;
  static double loadMilliseconds_;
};

SpaceGroupTable* SpaceGroupTableTest::table_ = nullptr;
bool SpaceGroupTableTest::loaded_ = false;
double SpaceGroupTableTest::loadMilliseconds_ = 0.0;

// The entries of the three standard files; the magnetic entries follow them.
std::vector<const _SpaceGroup*> StandardSettings(const SpaceGroupTable& table, int number) {
  std::vector<const _SpaceGroup*> entries;
  entries.reserve(static_cast<size_t>(std::max(0, table.StandardSettingCount(number))));
  for (int k = 0; k < table.StandardSettingCount(number); ++k) entries.push_back(table.Entry(number, k));
  return entries;
}

std::string Spaced(std::string symbol) {
  for (char& c : symbol)
    if (c == '_') c = ' ';
  return symbol;
}

// The load time is recorded for the test report, not bounded: a loaded
// machine or a sanitizer build would make a bound flaky.
TEST_F(SpaceGroupTableTest, LoadsAllFilesAndRecordsTheLoadTime) {
  ASSERT_TRUE(loaded_);
  std::printf("loading the space-group tables took %.1f ms\n", loadMilliseconds_);
  RecordProperty("load_ms", std::to_string(loadMilliseconds_));
}

// Every setting against the table the generator wrote from cctbx: symbol,
// operator count and digest, centring, inversion flag and Wyckoff positions.
TEST_F(SpaceGroupTableTest, EverySettingMatchesTheGeneratorReference) {
  ASSERT_TRUE(loaded_);
  std::ifstream in(std::string(OSKA_TEST_DATA_DIR) + "/spacegroup_reference.txt");
  ASSERT_TRUE(in.good());
  std::vector<int> counts(231, 0);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int number = 0, k = 0, operators = 0, lattice = 0, centro = 0, positions = 0, sum = 0;
    long long hash = 0;
    std::string symbol;
    fields >> number >> k >> symbol >> operators >> lattice >> centro >> positions >> sum >> hash;
    ASSERT_FALSE(fields.fail()) << line;
    ++lines;
    ++counts[number];
    const _SpaceGroup* entry = table_->Entry(number, k);
    ASSERT_NE(entry, nullptr) << line;
    SCOPED_TRACE(line);
    EXPECT_EQ(std::string(entry->symbol_), Spaced(symbol));
    EXPECT_EQ(entry->operators_.size(), static_cast<size_t>(operators));
    EXPECT_EQ(entry->latticePoints_, lattice);
    EXPECT_EQ(entry->centrosymmetric_, centro);
    EXPECT_EQ(entry->wyckoffPositions_.size(), static_cast<size_t>(positions));
    int multiplicities = 0;
    for (const Wyckoff* w : entry->wyckoffPositions_) multiplicities += w->multiplicity_;
    EXPECT_EQ(multiplicities, sum);
    EXPECT_EQ(sg_test::OperatorSetHash(entry->operators_), hash);
    EXPECT_EQ(entry->laueClass_, LaueClassOfNumber(number));
    EXPECT_EQ(entry->crystalSystem_, CrystalSystemOfNumber(number));
  }
  EXPECT_EQ(lines, 727);
  for (int number = 1; number <= 230; ++number) {
    EXPECT_GT(counts[number], 0) << number;
    EXPECT_EQ(table_->StandardSettingCount(number), counts[number]) << number;
    // Everything after the standard settings is magnetic.
    const TypedVector<_SpaceGroup>& list = table_->Settings(number);
    ASSERT_GE(list.size(), static_cast<size_t>(counts[number])) << number;
    for (size_t k = 0; k < list.size(); ++k)
      EXPECT_EQ((list[k]->flags_ & kMagneticGroupFlag) != 0, k >= static_cast<size_t>(counts[number]))
          << number << " position " << k;
  }
}

TEST_F(SpaceGroupTableTest, SettingsComeInTheOrderTheCellRulesExpect) {
  ASSERT_TRUE(loaded_);
  struct Case {
    int number;
    std::vector<const char*> symbols;
  };
  const Case cases[] = {
      {3, {"P 2", "P 2", "P 2"}},
      {14,
       {"P 21/c", "P 21/n", "P 21/a", "P 21/a", "P 21/n", "P 21/b", "P 21/b", "P 21/n", "P 21/c", "P 21/a",
        "P 21/n", "P 21/c", "P 21/b", "P 21/n", "P 21/a", "P 21/c", "P 21/n", "P 21/b"}},
      {5,
       {"C 2", "A 2", "I 2", "A 2", "B 2", "I 2", "B 2", "C 2", "I 2", "A 2", "C 2", "I 2", "B 2", "A 2", "I 2",
        "C 2", "B 2", "I 2"}},
      {62, {"P n m a", "P m n b", "P b n m", "P c m n", "P m c n", "P n a m"}},
      {64, {"C m c e", "C c m e", "A e m a", "A e a m", "B b e m", "B m e b"}},
      {73, {"I b c a", "I c a b", "I b c a", "I c a b", "I b c a", "I c a b"}},
      {68,
       {"C c c e", "C c c e", "C c c e", "C c c e", "A e a a", "A e a a", "A e a a", "A e a a", "B b e b",
        "B b e b", "B b e b", "B b e b"}},
      {136, {"P 42/m n m"}},
      {164, {"P -3 m 1"}},
      {166, {"R -3 m", "R -3 m"}},
      {200, {"P m -3"}},
      {227, {"F d -3 m", "F d -3 m"}},
  };
  for (const Case& c : cases) {
    const auto list = StandardSettings(*table_, c.number);
    ASSERT_EQ(list.size(), c.symbols.size()) << c.number;
    for (size_t k = 0; k < list.size(); ++k)
      EXPECT_STREQ(list[k]->symbol_, c.symbols[k]) << c.number << " position " << k;
  }
}

// Two settings of one number that hold the same operators are the same
// description of the group and must carry the same symbol (I b c a in the
// settings -c b a and a -c b is I c a b, as in setting b a -c).
TEST_F(SpaceGroupTableTest, SettingsWithTheSameOperatorsShareTheirSymbol) {
  ASSERT_TRUE(loaded_);
  for (int number = 1; number <= 230; ++number) {
    const auto list = StandardSettings(*table_, number);
    for (size_t k = 0; k < list.size(); ++k)
      for (size_t j = 0; j < k; ++j) {
        const TypedVector<Matrix4D>& a = list[k]->operators_;
        const TypedVector<Matrix4D>& b = list[j]->operators_;
        if (a.size() != b.size()) continue;
        bool same = true;
        for (size_t i = 0; i < a.size() && same; ++i) same = FindOperator(b, *a[i]) >= 0;
        if (same) {
          EXPECT_STREQ(list[k]->symbol_, list[j]->symbol_) << number << " positions " << j << " and " << k;
        }
      }
  }
}

// The older symbols of the static table name the same settings as the new
// e-glide symbols of the data at the same positions.
TEST_F(SpaceGroupTableTest, OlderEGlideSymbolsLineUpWithTheTable) {
  ASSERT_TRUE(loaded_);
  for (int number : {39, 41, 64, 67, 68}) {
    ASSERT_EQ(table_->StandardSettingCount(number), OldEGlideSymbolCount(number));
    for (int k = 0; k < OldEGlideSymbolCount(number); ++k) {
      std::string symbol = OldEGlideSymbol(number, k);
      // The glide in the plane that holds the centring vector becomes e.
      const size_t axis = static_cast<size_t>(symbol[0] - 'A');  // A, B, C -> 0, 1, 2
      symbol[2 + 2 * axis] = 'e';
      EXPECT_EQ(std::string(table_->Entry(number, k)->symbol_), symbol) << number << " " << k;
    }
  }
}

// Monoclinic positions: b, c, a unique (groups 3, 4, 6, 10, 11), and for the
// groups with cell choices b, c, a and again b, c, a in the other handedness.
TEST_F(SpaceGroupTableTest, MonoclinicUniqueAxisFollowsThePosition) {
  ASSERT_TRUE(loaded_);
  for (int number = 3; number <= 15; ++number) {
    const auto list = StandardSettings(*table_, number);
    for (size_t k = 0; k < list.size(); ++k) {
      const int expected = list.size() == 3 ? static_cast<int>(k) : static_cast<int>(k / 3) % 3;
      const int axis = (expected == 0) ? 1 : (expected == 1 ? 2 : 0);  // b, c, a
      // A rotation other than +-1 has the unique axis where its diagonal
      // element differs from the other two (2-fold or mirror).
      int odd = -1;
      for (const Matrix4D* op : list[k]->operators_) {
        const double d[3] = {op->m[0], op->m[5], op->m[10]};
        if (d[0] == d[1] && d[1] == d[2]) continue;
        for (int i = 0; i < 3; ++i)
          if (d[i] != d[(i + 1) % 3] && d[i] != d[(i + 2) % 3]) odd = i;
        break;
      }
      EXPECT_EQ(odd, axis) << number << " position " << k;
    }
  }
}

// With the inversion at the origin the list holds W, -W pairs; otherwise
// the flag is 0 and no operator is the plain inversion.
TEST_F(SpaceGroupTableTest, CentrosymmetricFlagOnlyForInversionAtTheOrigin) {
  ASSERT_TRUE(loaded_);
  Matrix4D inversion;
  for (int i = 0; i < 3; ++i) inversion.m[5 * i] = -1;
  for (int number = 1; number <= 230; ++number)
    for (const _SpaceGroup* entry : StandardSettings(*table_, number)) {
      const TypedVector<Matrix4D>& ops = entry->operators_;
      const size_t primitive = ops.size() / static_cast<size_t>(entry->latticePoints_);
      if (entry->centrosymmetric_) {
        ASSERT_EQ(primitive % 2, 0u) << entry->symbol_;
        for (size_t k = 0; k < primitive; k += 2) {
          Matrix4D negated = *ops[k];
          for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 3; ++i) negated.m[i + 4 * j] = -negated.m[i + 4 * j];
          EXPECT_EQ(FindOperator(ops, negated), static_cast<int>(k + 1))
              << number << " " << entry->symbol_ << " operator " << k;
        }
      } else {
        EXPECT_LT(FindOperator(ops, inversion), 0) << number << " " << entry->symbol_;
      }
    }
  // F d -3 m: origin 1 has its inversion at (1/4, 1/4, 1/4), origin 2 at 0.
  const _SpaceGroup* origin1 = table_->Entry(227, 0);
  const _SpaceGroup* origin2 = table_->Entry(227, 1);
  ASSERT_NE(origin1, nullptr);
  ASSERT_NE(origin2, nullptr);
  EXPECT_EQ(origin1->centrosymmetric_, 0);
  EXPECT_EQ(origin2->centrosymmetric_, 1);
  EXPECT_EQ(origin1->operators_.size(), 192u);
  EXPECT_EQ(origin2->operators_.size(), 192u);
  Matrix4D shiftedInversion = inversion;
  for (int i = 0; i < 3; ++i) shiftedInversion.m[12 + i] = 0.25;
  EXPECT_GE(FindOperator(origin1->operators_, shiftedInversion), 0);
}

// Block b of the list is the primitive block plus centring vector b.
TEST_F(SpaceGroupTableTest, CentringBlocksFollowThePrimitiveBlock) {
  ASSERT_TRUE(loaded_);
  for (int number = 1; number <= 230; ++number) {
    const auto list = StandardSettings(*table_, number);
    for (size_t k = 0; k < list.size(); ++k) {
      const _SpaceGroup* entry = list[k];
      std::vector<std::vector<double>> vectors;
      switch (entry->symbol_[0]) {
        case 'A':
          vectors = {{0, .5, .5}};
          break;
        case 'B':
          vectors = {{.5, 0, .5}};
          break;
        case 'C':
          vectors = {{.5, .5, 0}};
          break;
        case 'I':
          vectors = {{.5, .5, .5}};
          break;
        case 'F':
          vectors = {{0, .5, .5}, {.5, 0, .5}, {.5, .5, 0}};
          break;
        case 'R':
          if (k == 0) vectors = {{2. / 3, 1. / 3, 1. / 3}, {1. / 3, 2. / 3, 2. / 3}};
          break;
        default:
          break;
      }
      ASSERT_EQ(entry->latticePoints_, static_cast<int>(vectors.size()) + 1) << number << " " << k;
      const TypedVector<Matrix4D>& ops = entry->operators_;
      const size_t m = ops.size() / static_cast<size_t>(entry->latticePoints_);
      // Each block shifts the whole primitive block by one centring vector;
      // derived settings may hold the blocks of an F lattice in another
      // order, so each vector is looked for among the letter's vectors.
      std::vector<bool> used(vectors.size(), false);
      for (size_t b = 0; b < vectors.size(); ++b) {
        double shift[3];
        for (int r = 0; r < 3; ++r) shift[r] = ops[(b + 1) * m]->m[12 + r] - ops[0]->m[12 + r];
        int match = -1;
        for (size_t v = 0; v < vectors.size(); ++v) {
          bool same = true;
          for (int r = 0; r < 3; ++r) {
            double d = shift[r] - vectors[v][r];
            same = same && std::fabs(d - std::floor(d + 0.5)) < 1e-9;
          }
          if (same && !used[v]) match = static_cast<int>(v);
        }
        ASSERT_GE(match, 0) << number << " " << k << " block " << b;
        used[static_cast<size_t>(match)] = true;
        for (size_t i = 0; i < m; ++i) {
          const Matrix4D* base = ops[i];
          const Matrix4D* copy = ops[(b + 1) * m + i];
          for (int r = 0; r < 3; ++r) {
            double d = copy->m[12 + r] - base->m[12 + r] - shift[r];
            d -= std::floor(d + 0.5);
            EXPECT_NEAR(d, 0.0, 1e-9) << number << " " << k << " operator " << i;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(copy->m[r + 4 * c], base->m[r + 4 * c]);
          }
        }
      }
      for (const Matrix4D* op : ops)
        for (int r = 0; r < 3; ++r) {
          EXPECT_GE(op->m[12 + r], 0.0);
          EXPECT_LT(op->m[12 + r], 1.0);
        }
    }
  }
}

// The loader derives orthorhombic settings 2-6; they must be groups in
// their own right, with the transformed operators of setting 1.
TEST_F(SpaceGroupTableTest, SelectedSettingsAreGroups) {
  ASSERT_TRUE(loaded_);
  const int numbers[] = {14, 62, 68, 70, 166, 227, 230};
  for (int number : numbers)
    for (const _SpaceGroup* entry : StandardSettings(*table_, number))
      EXPECT_TRUE(IsClosed(entry->operators_)) << number << " " << entry->symbol_;
}

TEST_F(SpaceGroupTableTest, DerivedOrthorhombicSettingHoldsTransformedOperators) {
  ASSERT_TRUE(loaded_);
  // P n m a: x+1/2, -y+1/2, -z+1/2. In setting 3 (c a b: x = y', y = z',
  // z = x') it reads -x'+1/2, y'+1/2, -z'+1/2.
  const double expected[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0.5, 0.5, 0.5, 1};
  const _SpaceGroup* pbnm = table_->Entry(62, 2);
  ASSERT_NE(pbnm, nullptr);
  EXPECT_STREQ(pbnm->symbol_, "P b n m");
  EXPECT_GE(FindOperator(pbnm->operators_, Matrix4D(expected)), 0);
  EXPECT_EQ(pbnm->centrosymmetric_, 1);
  // Derived settings of an origin-choice group alternate origin 1 and 2.
  for (int k = 2; k < 12; ++k) {
    const _SpaceGroup* entry = table_->Entry(68, k);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->centrosymmetric_, k % 2) << k;
    EXPECT_EQ(entry->latticePoints_, 2);
  }
}

// Every Wyckoff representative, moved by the operators, gives as many
// distinct points as its multiplicity; its constants lie in [0, 1).
TEST_F(SpaceGroupTableTest, WyckoffOrbitsHaveTheirMultiplicity) {
  ASSERT_TRUE(loaded_);
  const int numbers[] = {2, 14, 62, 139, 166, 191, 227};
  for (int number : numbers)
    for (const _SpaceGroup* entry : StandardSettings(*table_, number)) {
      ASSERT_FALSE(entry->wyckoffPositions_.empty()) << number;
      EXPECT_EQ(static_cast<size_t>(entry->wyckoffPositions_[0]->multiplicity_), entry->operators_.size());
      for (const Wyckoff* w : entry->wyckoffPositions_) {
        TypedVector<Matrix4D> orbit;
        for (const Matrix4D* op : entry->operators_) {
          Matrix4D image;
          image.Compose(*op, w->representative_);
          image.ReduceTranslation();
          if (FindOperator(orbit, image) < 0) orbit.add(new Matrix4D(image));
        }
        EXPECT_EQ(orbit.size(), static_cast<size_t>(w->multiplicity_))
            << number << " " << entry->symbol_ << " " << w->multiplicity_ << w->letter_;
        for (int r = 0; r < 3; ++r) {
          EXPECT_GE(w->representative_.m[12 + r], 0.0);
          EXPECT_LT(w->representative_.m[12 + r], 1.0);
        }
      }
    }
  // F d -3 m 8a: (1/8, 1/8, 1/8) in origin 2; in origin 1 its orbit holds
  // the origin.
  const _SpaceGroup* origin1 = table_->Entry(227, 0);
  const Wyckoff* a1 = origin1->wyckoffPositions_[8];
  const Wyckoff* a2 = table_->Entry(227, 1)->wyckoffPositions_[8];
  EXPECT_EQ(a1->letter_, 'a');
  EXPECT_EQ(a2->letter_, 'a');
  EXPECT_EQ(a2->multiplicity_, 8);
  for (int r = 0; r < 3; ++r) EXPECT_DOUBLE_EQ(a2->representative_.m[12 + r], 0.125);
  bool originInOrbit = false;
  for (const Matrix4D* op : origin1->operators_) {
    Matrix4D image;
    image.Compose(*op, a1->representative_);
    image.ReduceTranslation();
    originInOrbit = originInOrbit || (image.m[12] == 0 && image.m[13] == 0 && image.m[14] == 0);
  }
  EXPECT_TRUE(originInOrbit);
  EXPECT_STREQ(a2->siteSymmetry_, "-43m");
}

}  // namespace
