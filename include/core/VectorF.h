// Vectors of floats for the few records that store single precision:
// VectorF is a view, Vector3F keeps three elements inline.
#pragma once

#include "base/Assert.h"
#include "base/Object.h"

class VectorF : public CloneableObj {
public:
  VectorF() : p_(nullptr), dim_(0) {}
  VectorF(float* data, int dim) : p_(data), dim_(dim) {}
  VectorF(const VectorF&) = default;
  ~VectorF() override = default;

  // A new view on the same elements.
  VectorF* Clone() const override { return new VectorF(p_, dim_); }

  float& operator[](int i) const {
    OSKA_ASSERT(i >= 0 && i < dim_, "include/core/VectorF.h", "float& VectorF::operator[](int) const");
    return p_[i];
  }
  int size() const { return dim_; }

  // Copies dim floats; the length must match.
  VectorF& Initialize(const float* src, int dim) {
    OSKA_ASSERT(dim_ == dim, "include/core/VectorF.h", "VectorF& VectorF::Initialize(const float*, int)");
    for (int i = 0; i < dim_; ++i) p_[i] = src[i];
    return *this;
  }

  float* p_;
  int dim_;

protected:
  VectorF& operator=(const VectorF&) = default;
};

class Vector3F : public VectorF {
public:
  Vector3F() : VectorF(e_, 3), e_{0.0f, 0.0f, 0.0f} {}
  Vector3F(float x, float y, float z) : VectorF(e_, 3), e_{x, y, z} {}
  Vector3F(const Vector3F& other) : VectorF(e_, 3), e_{other.e_[0], other.e_[1], other.e_[2]} {}
  Vector3F& operator=(const Vector3F& other) {
    if (this == &other) return *this;
    for (int i = 0; i < 3; ++i) e_[i] = other.e_[i];
    return *this;
  }
  ~Vector3F() override = default;

  // Copies the elements: a view on the inline storage would dangle.
  Vector3F* Clone() const override { return new Vector3F(*this); }

private:
  float e_[3];
};
