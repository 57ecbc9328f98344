#pragma once
// Inputs that decide orderings: NaN with and without the sign bit (0/0 gives
// the signed one), both zeros, both infinities and repeated values, laid out
// so that lines along either axis of a matrix include an all-NaN line, lines
// with a NaN first or later, all-infinite lines and runs of equal values.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gpu_differential.h"

namespace gpu_ordering {

inline double signed_nan() { return std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0); }

// A tensor of `shape` holding `values` in row-major order, in like's dtype on
// like's device, converted on the host so both devices see the same bytes.
inline Tensor* values_like(Tensor* like, const std::vector<int64_t>& shape, const std::vector<double>& values) {
  Tensor host(shape, kelto::kComplex128);
  auto* data = static_cast<gpu_differential::C128*>(host.getRawData());
  for (int64_t i = 0; i < host.numel; ++i) data[i] = gpu_differential::C128(values[i], 0.0);
  std::unique_ptr<Tensor> typed(host.astype(like->dtype));
  return like->isCPU() ? typed.release() : typed->GPU(like->device);
}

// A tensor of `shape` ([rows, cols] or [n]) and like's dtype on like's
// device, made on the host so both devices see the same bytes. Row 0 and
// column 2 hold NaNs of alternating sign and odd rows start with a signed
// NaN; row 3 is -inf and row 4 +inf; the rest cycles through repeated
// values, -0 and +0 among them.
inline Tensor* ordering_like(Tensor* like, const std::vector<int64_t>& shape) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> cycle = {signed_nan(), 3, -0.0, 1, nan, 0, -1, -0.0, 2, 0, inf, -inf, 3, 1};
  const int64_t cols = shape.size() == 2 ? shape[1] : 1;
  int64_t n = 1;
  for (int64_t extent : shape) n *= extent;
  std::vector<double> values(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const int64_t r = i / cols, c = i % cols;
    double v = cycle[(i * 5) % cycle.size()];
    if (r == 0 || c == 2) v = i % 2 == 0 ? signed_nan() : nan;
    if (c == 0 && r % 2 == 1) v = signed_nan();
    if (r == 3) v = -inf;
    if (r == 4) v = inf;
    values[i] = v;
  }
  return values_like(like, shape, values);
}

// Pairs, one a row, whose mean is the median of an even count: NaNs of both
// signs alone, together and after a number, both zeros in both orders, the
// smallest subnormals of either sign (their halves round), the largest finite
// values (their sum overflows), opposite infinities, and integers whose halves
// truncate.
inline std::vector<double> middle_pairs() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<float>::denorm_min(), tinier = std::numeric_limits<double>::denorm_min();
  const double big = std::numeric_limits<float>::max(), bigger = std::numeric_limits<double>::max();
  return {nan,  signed_nan(), signed_nan(), nan,    1,      signed_nan(), 2,    nan,  -0.0,   0.0,
          0.0,  -0.0,         -0.0,         -0.0,   -tiny,  tiny,         tiny, -tiny, -tinier, tinier,
          big,  big,          -big,         -big,   bigger, bigger,       -inf, inf,  3,      5,
          -3,   -3,           -3,           0,      1,      1,            7,    8};
}

// A differential row that runs `f` on the ordering input of `shape` instead
// of the harness's own input.
template <typename F>
gpu_differential::DifferentialRow ordering_row(const std::string& name, std::vector<int64_t> dtypes,
                                               const std::vector<int64_t>& shape, F f) {
  return {name,
          [shape, f](Tensor* t) {
            std::unique_ptr<Tensor> v(ordering_like(t, shape));
            return f(v.get());
          },
          dtypes};
}

}  // namespace gpu_ordering
