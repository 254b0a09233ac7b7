// VectorBase: an owning list of Object pointers with reference counting.
// A record lives as long as at least one list holds it; records that never
// entered a list are destroyed by their owner in the ordinary way.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "base/Assert.h"
#include "base/Object.h"

class VectorBase {
public:
  using const_iterator = std::vector<Object*>::const_iterator;

  VectorBase() = default;

  VectorBase(const VectorBase& src) : v(src.v) {
    for (size_t i = 0; i < src.v.size(); ++i) {
      OSKA_ASSERT(src.v[i] != NULL, "include/base/Vector.h", "VectorBase::VectorBase(const VectorBase&)");
      ++src.v[i]->refCount_;
    }
  }

  // Moving hands the records over without touching a count.
  VectorBase(VectorBase&& src) noexcept { v.swap(src.v); }

  VectorBase& operator=(const VectorBase& src) {
    if (&src == this) return *this;
    // Take the new references before letting go of the old ones, so a source
    // reachable only through one of our records stays alive while we copy.
    std::vector<Object*> taken(src.v);
    for (size_t i = 0; i < taken.size(); ++i) {
      OSKA_ASSERT(taken[i] != NULL, "include/base/Vector.h",
                  "VectorBase& VectorBase::operator=(const VectorBase&)");
      ++taken[i]->refCount_;
    }
    clear();
    v.swap(taken);
    return *this;
  }

  VectorBase& operator=(VectorBase&& src) noexcept {
    if (&src != this) {
      clear();
      v.swap(src.v);
    }
    return *this;
  }

  ~VectorBase() { clear(); }

  void add(Object* item) {
    OSKA_ASSERT(item != NULL, "include/base/Vector.h", "void VectorBase::add(Object*)");
    v.push_back(item);  // may throw; the count is taken only once stored
    ++item->refCount_;
  }

  void clear() {
    // A release can destroy records that release further records: re-read
    // the bounds after every step.
    for (size_t i = 0; i < v.size(); ++i) {
      OSKA_ASSERT(v[i] != NULL, "include/base/Vector.h", "void VectorBase::clear()");
      Release(v[i]);
    }
    v.clear();
  }

  void remove(size_t i) {
    OSKA_ASSERT(i < v.size(), "include/base/Vector.h", "void VectorBase::remove(size_t)");
    OSKA_ASSERT(v[i] != NULL, "include/base/Vector.h", "void VectorBase::remove(size_t)");
    // Erase first so the list is consistent while the record is destroyed.
    Object* item = v[i];
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
    Release(item);
  }

  void append(VectorBase& src) {
    const size_t first = v.size();
    const size_t count = src.v.size();
    v.reserve(first + count);  // also makes appending a list to itself safe
    for (size_t i = 0; i < count; ++i) v.push_back(src.v[i]);
    for (size_t i = 0; i < count; ++i) {
      OSKA_ASSERT(src.v[i] != NULL, "include/base/Vector.h", "void VectorBase::append(VectorBase&)");
      ++v[first + i]->refCount_;
    }
  }

  // Exchanges the contents of two lists; no count changes.
  void swap(VectorBase& other) noexcept { v.swap(other.v); }

  size_t size() const { return v.size(); }
  bool empty() const { return v.empty(); }
  Object* operator[](size_t i) const { return v[i]; }
  Object* at(size_t i) const {
    OSKA_ASSERT(i < v.size(), "include/base/Vector.h", "Object* VectorBase::at(size_t) const");
    return v[i];
  }
  const_iterator begin() const { return v.begin(); }
  const_iterator end() const { return v.end(); }
  void reserve(size_t n) { v.reserve(n); }

  std::vector<Object*> v;

private:
  static void Release(Object* item) {
    if (--item->refCount_ <= 0) delete item;
  }
};

// A list whose records are all of class T: the storage and the counting are
// those of VectorBase, access is typed. It adds no fields, so a TypedVector
// can be handed wherever a VectorBase& is expected.
template <class T>
class TypedVector : public VectorBase {
public:
  class const_iterator {
  public:
    explicit const_iterator(VectorBase::const_iterator it) : it_(it) {}
    T* operator*() const { return static_cast<T*>(*it_); }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return it_ != other.it_; }
    bool operator==(const const_iterator& other) const { return it_ == other.it_; }

  private:
    VectorBase::const_iterator it_;
  };

  TypedVector() = default;

  void add(T* item) { VectorBase::add(item); }
  T* operator[](size_t i) const { return static_cast<T*>(v[i]); }
  T* at(size_t i) const { return static_cast<T*>(VectorBase::at(i)); }
  const_iterator begin() const { return const_iterator(v.begin()); }
  const_iterator end() const { return const_iterator(v.end()); }
};

// Typed read access to element i of any list whose records are of class T.
template <class T>
T* ItemAs(const VectorBase& list, size_t i) {
  return static_cast<T*>(list.at(i));
}
