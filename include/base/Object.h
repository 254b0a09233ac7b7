// Root of every record that can live in a reference-counted list.
#pragma once

#include <cstdint>

class Object {
public:
  Object() : refCount_(0) {}
  // A copy is a new record: it is held by no list yet.
  Object(const Object&) : refCount_(0) {}
  // Assigning contents never changes how many lists hold this record.
  Object& operator=(const Object&) { return *this; }
  virtual ~Object() = default;

  // Number of lists that hold this record (see VectorBase).
  int32_t refCount_;
};

class CloneableObj : public Object {
public:
  CloneableObj() = default;
  CloneableObj(const CloneableObj&) = default;
  CloneableObj& operator=(const CloneableObj&) = default;
  ~CloneableObj() override = default;

  // A new heap object of the same dynamic class with count 0; the caller
  // owns it until it is added to a list.
  virtual CloneableObj* Clone() const = 0;
};
