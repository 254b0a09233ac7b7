/*
 * Checks the reference counting that VectorBase applies to the Object records it lists: adding,
 * copying, assigning or appending raises a record's refCount_, and clearing, removing or
 * destroying a list lowers it, destroying the record when the count reaches zero. Tracked records
 * append their id to a caller's vector when destroyed, so each test reads the order and timing of
 * releases from it. Holder nests a list inside a record to test releases that cascade. Copies and
 * clones of a record start with refCount_ 0, and the death tests fix the assertion texts for null
 * entries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/Vector.h"

namespace {

// A record that reports its destruction so lifetimes can be observed.
class Tracked : public CloneableObj {
public:
  Tracked(int id, std::vector<int>* destroyed) : id_(id), destroyed_(destroyed) {}
  Tracked(const Tracked&) = default;
  Tracked& operator=(const Tracked&) = default;
  // destroyed_ is not owned: the vector must outlive every Tracked, which is why each test
  // declares it before its lists and records.
  ~Tracked() override { destroyed_->push_back(id_); }
  // Copies id and vector pointer only; the clone's refCount_ starts at 0, as the Object test
  // checks.
  Tracked* Clone() const override { return new Tracked(id_, destroyed_); }
  int id_;
  std::vector<int>* destroyed_;
};

// A record that owns a list of its own, so destroying it releases more records.
class Holder : public Object {
public:
  // Destroying a Holder releases each record of children in turn.
  VectorBase children;
};

std::vector<int> Ids(const TypedVector<Tracked>& list) {
  std::vector<int> ids;
  for (Tracked* t : list) ids.push_back(t->id_);
  return ids;
}

TEST(VectorBase, RecordSharedByTwoListsLivesUntilTheLastLetsGo) {
  std::vector<int> destroyed;
  auto* item = new Tracked(7, &destroyed);
  VectorBase first, second;
  first.add(item);
  second.add(item);
  // Each list holding the record counts once.
  EXPECT_EQ(item->refCount_, 2);
  first.clear();
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(item->refCount_, 1);
  second.clear();
  EXPECT_EQ(destroyed, std::vector<int>{7});
}

TEST(VectorBase, RemoveDestroysAnUnsharedRecordAndKeepsOrder) {
  std::vector<int> destroyed;
  TypedVector<Tracked> list;
  for (int id = 0; id < 5; ++id) list.add(new Tracked(id, &destroyed));
  // Only this list holds id 2, so removing it destroys it; later entries shift down by one.
  list.remove(2);
  EXPECT_EQ(destroyed, std::vector<int>{2});
  EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 3, 4}));
  list.remove(0);
  // The list is {1, 3, 4} at this point, so index 2 is id 4.
  list.remove(2);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(ItemAs<Tracked>(list, 1)->id_, 3);
  EXPECT_EQ(destroyed, (std::vector<int>{2, 0, 4}));
}

TEST(VectorBase, CopyOutlivesItsSource) {
  std::vector<int> destroyed;
  VectorBase* copy = nullptr;
  {
    VectorBase source;
    source.add(new Tracked(1, &destroyed));
    source.add(new Tracked(2, &destroyed));
    // The copy shares the records rather than cloning them, hence the count of 2.
    copy = new VectorBase(source);
    EXPECT_EQ(source[0]->refCount_, 2);
  }
  // The source's destruction lowered each count to 1 without destroying anything.
  EXPECT_TRUE(destroyed.empty());
  ASSERT_EQ(copy->size(), 2u);
  EXPECT_EQ((*copy)[0]->refCount_, 1);
  EXPECT_EQ((*copy)[1]->refCount_, 1);
  delete copy;
  // The last release destroys the records in list order.
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
}

TEST(VectorBase, AssignmentSharesAndReleasesTheOldContents) {
  std::vector<int> destroyed;
  VectorBase target, source;
  target.add(new Tracked(1, &destroyed));
  source.add(new Tracked(2, &destroyed));
  // Record 1 was held only by target, so the assignment destroys it; target now shares record 2.
  target = source;
  EXPECT_EQ(destroyed, std::vector<int>{1});
  EXPECT_EQ(source[0]->refCount_, 2);

  Object* kept = target[0];
  const VectorBase& alias = target;
  // A self-assignment that released first would drop the count to 0 and destroy the record.
  target = alias;  // self-assignment changes nothing
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0], kept);
  EXPECT_EQ(kept->refCount_, 2);
}

TEST(VectorBase, AssigningAListHeldOnlyByAnOwnRecordKeepsItAlive) {
  // The source list lives inside a record of the target: letting go of the
  // target's records first would destroy the source in the middle of the copy.
  std::vector<int> destroyed;
  VectorBase target;
  auto* holder = new Holder;
  holder->children.add(new Tracked(5, &destroyed));
  target.add(holder);
  target = holder->children;
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(static_cast<Tracked*>(target[0])->id_, 5);
  // The holder, and with it holder->children, was destroyed, so target alone keeps the child.
  EXPECT_EQ(target[0]->refCount_, 1);
  EXPECT_TRUE(destroyed.empty());
}

TEST(VectorBase, AppendToItselfDoublesTheReferences) {
  std::vector<int> destroyed;
  auto* list = new VectorBase;
  list->add(new Tracked(1, &destroyed));
  list->add(new Tracked(2, &destroyed));
  // The copy must read only the two original entries, giving four entries with each record counted
  // twice.
  list->append(*list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[2], (*list)[0]);
  EXPECT_EQ((*list)[0]->refCount_, 2);
  delete list;
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
}

TEST(VectorBase, ClearOnEmptyListAndNestedReleases) {
  VectorBase empty;
  empty.clear();
  EXPECT_TRUE(empty.empty());

  // Destroying a holder releases the records it lists; one of them is shared
  // with another list and must survive there.
  std::vector<int> destroyed;
  VectorBase outer, shared;
  auto* holder = new Holder;
  auto* child = new Tracked(3, &destroyed);
  holder->children.add(child);
  holder->children.add(new Tracked(6, &destroyed));
  shared.add(child);
  outer.add(holder);
  outer.add(new Tracked(4, &destroyed));
  // The holder is released first, releasing 6 (destroyed) and the shared child (kept at 1), and
  // then 4, hence the order {6, 4}.
  outer.clear();
  EXPECT_EQ(destroyed, (std::vector<int>{6, 4}));
  EXPECT_EQ(child->refCount_, 1);
  EXPECT_TRUE(outer.empty());
}

TEST(VectorBase, SwapMovesOwnershipWithoutCounting) {
  std::vector<int> destroyed;
  VectorBase a, b;
  a.add(new Tracked(1, &destroyed));
  // Swap exchanges the contents, so the count stays 1.
  a.swap(b);
  EXPECT_TRUE(a.empty());
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]->refCount_, 1);
}

TEST(Object, CopiesStartWithoutReferences) {
  std::vector<int> destroyed;
  VectorBase list;
  auto* original = new Tracked(1, &destroyed);
  list.add(original);
  Tracked* clone = original->Clone();
  EXPECT_EQ(clone->refCount_, 0);
  // Copy construction and copy assignment leave refCount_ at 0 and the original at 1.
  Tracked copy(*original);
  EXPECT_EQ(copy.refCount_, 0);
  copy = *original;
  EXPECT_EQ(copy.refCount_, 0);
  EXPECT_EQ(original->refCount_, 1);
  // No list holds the clone, so it is deleted directly.
  delete clone;
}

TEST(VectorBaseDeathTest, NullElementsStopTheProgramWithTheirTexts) {
  EXPECT_DEATH(
      {
        VectorBase list;
        list.add(nullptr);
      },
      "include/base/Vector.h:[0-9]+: void VectorBase::add\\(Object\\*\\): Assertion `item != "
      "NULL' failed");
  // The null is pushed into v directly because add asserts on it.
  EXPECT_DEATH(
      {
        VectorBase list;
        list.v.push_back(nullptr);
        list.clear();
      },
      "include/base/Vector.h:[0-9]+: void VectorBase::clear\\(\\): Assertion `v\\[i\\] != NULL' "
      "failed");
  EXPECT_DEATH(
      {
        VectorBase source;
        source.v.push_back(nullptr);
        VectorBase copy(source);
      },
      "VectorBase::VectorBase\\(const VectorBase&\\): Assertion `src.v\\[i\\] != NULL' failed");
  EXPECT_DEATH(
      {
        VectorBase list;
        list.v.push_back(nullptr);
        list.remove(0);
      },
      "void VectorBase::remove\\(size_t\\): Assertion `v\\[i\\] != NULL' failed");
}

}  // namespace
