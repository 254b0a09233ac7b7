#include "engine/CellTransform.h"

#include <pocketfft_hdronly.h>

namespace {

struct Layout {
  pocketfft::shape_t shape;
  pocketfft::stride_t realStrides, complexStrides;
  pocketfft::shape_t axes{2, 1, 0};  // x last: the real <-> half-complex axis
};

Layout MakeLayout(const int n[3]) {
  Layout l;
  const ptrdiff_t n1 = n[0], n2 = n[1], h1 = n[0] / 2 + 1;
  l.shape = {static_cast<size_t>(n[0]), static_cast<size_t>(n[1]), static_cast<size_t>(n[2])};
  l.realStrides = {static_cast<ptrdiff_t>(sizeof(double)), static_cast<ptrdiff_t>(sizeof(double)) * n1,
                   static_cast<ptrdiff_t>(sizeof(double)) * n1 * n2};
  const ptrdiff_t c = static_cast<ptrdiff_t>(sizeof(std::complex<double>));
  l.complexStrides = {c, c * h1, c * h1 * n2};
  return l;
}

}  // namespace

void CellTransform::Setup(const int n[3], double* real, std::complex<double>* halfComplex) {
  for (int k = 0; k < 3; ++k) n_[k] = n[k];
  real_ = real;
  complex_ = halfComplex;
  realCount_ = static_cast<size_t>(n[0]) * n[1] * n[2];
  complexCount_ = static_cast<size_t>(n[0] / 2 + 1) * n[1] * n[2];
}

// Thread count 0: the library's own pool, as many threads as the hardware.
void CellTransform::Forward() const {
  const Layout l = MakeLayout(n_);
  pocketfft::r2c(l.shape, l.realStrides, l.complexStrides, l.axes, pocketfft::FORWARD, real_, complex_,
                 1.0, 0);
}

// The half-complex array is scratch: the complex passes over z and y run in
// place on it, which spares the library's full-size temporary copy, then x
// goes from half-complex to real.
void CellTransform::Backward() const {
  const Layout l = MakeLayout(n_);
  pocketfft::shape_t halfShape = l.shape;
  halfShape[0] = static_cast<size_t>(n_[0] / 2 + 1);
  pocketfft::c2c(halfShape, l.complexStrides, l.complexStrides, pocketfft::shape_t{2, 1},
                 pocketfft::BACKWARD, complex_, complex_, 1.0, 0);
  pocketfft::c2r(l.shape, l.complexStrides, l.realStrides, size_t{0}, pocketfft::BACKWARD, complex_, real_,
                 1.0, 0);
}
