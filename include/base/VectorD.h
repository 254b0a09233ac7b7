// Vectors of doubles: VectorD is a view on storage owned elsewhere,
// VectorXD owns a heap array, Vector3D keeps three elements inline.
#pragma once

#include <cblas.h>

#include <cmath>
#include <vector>

#include "base/Assert.h"
#include "base/Object.h"

// Reduces each value into [0, 1); results within the symmetry tolerance of
// 0 or 1 become exactly 0.
void ReduceModOne(double* values, int count);

class Vector3D;

class VectorD : public CloneableObj {
public:
  VectorD() : p_(nullptr), dim_(0) {}
  VectorD(double* data, int dim) : p_(data), dim_(dim) {}
  VectorD(const VectorD&) = default;
  ~VectorD() override = default;

  // A new view on the same elements.
  VectorD* Clone() const override { return new VectorD(p_, dim_); }

  double& operator[](int i) const {
    OSKA_ASSERT(i >= 0 && i < dim_, "include/base/VectorD.h", "double& VectorD::operator[](int) const");
    return p_[i];
  }
  int size() const { return dim_; }
  double* data() const { return p_; }

  // this[i] = -V[i] for every element of this vector.
  VectorD& nInit(const VectorD& V) {
    OSKA_ASSERT(dim_ <= V.dim_, "include/base/VectorD.h", "VectorD& VectorD::nInit(const VectorD&)");
    for (int i = 0; i < dim_; ++i) p_[i] = -V.p_[i];
    return *this;
  }

  // Copies dim elements from src.
  VectorD& Initialize(const double* src, int dim) {
    OSKA_ASSERT(dim_ == dim, "include/base/VectorD.h", "VectorD& VectorD::Initialize(const double*, int)");
    for (int i = 0; i < dim_; ++i) p_[i] = src[i];
    return *this;
  }

  // Element-wise division; the viewed elements change although the view is const.
  const VectorD& Div(const VectorD& V) const {
    OSKA_ASSERT(dim_ == V.dim_, "include/base/VectorD.h", "const VectorD& VectorD::Div(const VectorD&) const");
    for (int i = 0; i < dim_; ++i) p_[i] /= V.p_[i];
    return *this;
  }

  double Dot(const VectorD& V) const {
    OSKA_ASSERT(dim_ == V.dim_, "include/base/VectorD.h", "double VectorD::Dot(const VectorD&) const");
    if (dim_ <= 0) return 0.0;
    return cblas_ddot(dim_, p_, 1, V.p_, 1);
  }

  // Cross product of the first three elements.
  Vector3D DotExternal(const VectorD& V) const;

  // Euclidean length.
  double Norm() const { return dim_ > 0 ? cblas_dnrm2(dim_, p_, 1) : 0.0; }

  void Scale(double factor) const {
    if (dim_ > 0) cblas_dscal(dim_, factor, p_, 1);
  }

  void Fill(double value) const {
    for (int i = 0; i < dim_; ++i) p_[i] = value;
  }

  void ReduceModOne() const { ::ReduceModOne(p_, dim_); }

  double* p_;
  int dim_;

protected:
  // Derived owners repoint the view at their own storage; contents are
  // copied by them, never the pointer.
  VectorD& operator=(const VectorD&) = default;
};

class VectorXD : public VectorD {
public:
  VectorXD() = default;
  explicit VectorXD(int dim) : storage_(dim > 0 ? static_cast<size_t>(dim) : 0u, 0.0) { Attach(); }
  VectorXD(const double* src, int dim) : storage_(src, src + (dim > 0 ? dim : 0)) { Attach(); }
  // Never a view on the source's storage: Attach points at the copy's own.
  // NOLINTNEXTLINE(bugprone-copy-constructor-init)
  VectorXD(const VectorXD& other) : VectorD(), storage_(other.storage_) { Attach(); }
  VectorXD(VectorXD&& other) noexcept : VectorD() {
    storage_.swap(other.storage_);
    Attach();
    other.Attach();
  }
  VectorXD& operator=(const VectorXD& other) {
    if (this != &other) {
      storage_ = other.storage_;
      Attach();
    }
    return *this;
  }
  VectorXD& operator=(VectorXD&& other) noexcept {
    storage_.swap(other.storage_);
    Attach();
    other.Attach();
    return *this;
  }
  ~VectorXD() override = default;

  // An owning vector clones its elements: a view would dangle once the
  // original is gone.
  VectorXD* Clone() const override { return new VectorXD(*this); }

  // New length; elements kept up to the shorter length, new ones are 0.
  void Resize(int dim) {
    storage_.resize(dim > 0 ? static_cast<size_t>(dim) : 0u, 0.0);
    Attach();
  }

private:
  void Attach() {
    p_ = storage_.empty() ? nullptr : storage_.data();
    dim_ = static_cast<int>(storage_.size());
  }
  std::vector<double> storage_;
};

class Vector3D : public VectorD {
public:
  Vector3D() : VectorD(e_, 3), e_{0.0, 0.0, 0.0} {}
  Vector3D(double x, double y, double z) : VectorD(e_, 3), e_{x, y, z} {}
  Vector3D(const Vector3D& other) : VectorD(e_, 3), e_{other.e_[0], other.e_[1], other.e_[2]} {}
  Vector3D& operator=(const Vector3D& other) {
    if (this == &other) return *this;
    for (int i = 0; i < 3; ++i) e_[i] = other.e_[i];
    return *this;
  }
  ~Vector3D() override = default;

  // Copies the elements: a view on the inline storage would dangle.
  Vector3D* Clone() const override { return new Vector3D(*this); }

private:
  double e_[3];
};

inline Vector3D VectorD::DotExternal(const VectorD& V) const {
  OSKA_ASSERT(dim_ >= 3 && V.dim_ >= 3, "include/base/VectorD.h",
              "Vector3D VectorD::DotExternal(const VectorD&) const");
  return Vector3D(p_[1] * V.p_[2] - p_[2] * V.p_[1], p_[2] * V.p_[0] - p_[0] * V.p_[2],
                  p_[0] * V.p_[1] - p_[1] * V.p_[0]);
}
