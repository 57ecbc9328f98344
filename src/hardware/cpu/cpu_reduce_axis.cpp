// Host kernels that work along one axis from the tensor's shape and strides:
// log-softmax and its gradient, flips and L2 norms.
#include <omp.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <vector>

#include "hardware/cpu/cpu_reduce.h"
#include "tensor/dtypes.h"
#include "hardware/cpu/cpu_reduce_element.h"
#include "hardware/cpu/cpu_reduce_lines.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"

namespace {

using kelto::reduce_element::add;
using kelto::reduce_element::part_t;

// The cast is unchecked, so T has to be the element type the tensor really holds; the callers get
// it from the dtype dispatch, or use its real part type where a tensor holds real values for a
// complex input.
template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// Slice j of an axis of extent A and stride S starts at (j mod S) + (j div S)·A·S.
inline int64_t slice_base(int64_t j, int64_t extent, int64_t inner) { return (j % inner) + (j / inner) * extent * inner; }

// Floating types stay in their own precision. Other types compute in double and convert back, so
// the result is again an element of T.
template <typename T>
T element_exp(T x) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::exp(x);
  } else {
    return kelto::convert_element<T>(std::exp(static_cast<double>(x)));
  }
}

template <typename T>
T element_log(T x) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::log(x);
  } else {
    return kelto::convert_element<T>(std::log(static_cast<double>(x)));
  }
}

// 1e-7 in single precision, in the element type: the integer lines' guard
// (0 there).
template <typename T>
T log_softmax_epsilon() {
  return kelto::convert_element<T>(1e-7f);
}

// Subtracting the slice's maximum before exponentiating makes the largest exponent 0, so large
// inputs do not overflow. For 1000 and 1001 the shifted values are -1 and 0, z is about 1.368, lse
// about 0.313, and the outputs are about -1.313 and -0.313. Slices share no elements, so the
// threads need no locking.
template <typename T>
void log_softmax_slices(const T* in, T* out, int64_t slices, int64_t extent, int64_t inner) {
  const int64_t n_slices = slices;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(extent)) num_threads(kelto::engine_threads_for(n_slices * extent))
  for (int64_t j = 0; j < n_slices; ++j) {
    const int64_t base = slice_base(j, extent, inner);
    // For floating types lowest() is finite, so a slice of -inf alone never replaces it: each
    // difference stays -inf, each exponential is 0 and z ends at exactly 0, the case tested below.
    // A NaN never becomes top either, but it reaches z through the sum.
    T top = std::numeric_limits<T>::lowest();
    for (int64_t k = 0; k < extent; ++k) {
      if (in[base + k * inner] > top) top = in[base + k * inner];
    }
    T z{};
    for (int64_t k = 0; k < extent; ++k) z = add(z, element_exp(static_cast<T>(in[base + k * inner] - top)));
    T lse;
    if constexpr (std::is_floating_point_v<T>) {
      // Only a line of -inf alone sums no exponential: it has no distribution,
      // so its log-probabilities are NaN, as softmax's 0 / 0.
      lse = z == T(0) ? std::numeric_limits<T>::quiet_NaN() : element_log(z);
    } else {
      if (z == T(0)) z = add(z, log_softmax_epsilon<T>());
      lse = element_log(z);
    }
    for (int64_t k = 0; k < extent; ++k) {
      const int64_t p = base + k * inner;
      out[p] = static_cast<T>(static_cast<T>(in[p] - top) - lse);
    }
  }
}

// y holds log-probabilities, so exp(y) recovers each probability without the forward input. The
// gradient is g minus that probability times the slice's sum of g, which must be complete before
// the first output is formed. With g = 1, 0 and probabilities 0.25, 0.75 the sum is 1 and the
// results are 0.75 and -0.75.
template <typename T>
void log_softmax_grad_slices(const T* g, const T* y, T* out, int64_t slices, int64_t extent, int64_t inner) {
  for (int64_t j = 0; j < slices; ++j) {
    const int64_t base = slice_base(j, extent, inner);
    T s{};
    for (int64_t k = 0; k < extent; ++k) s = add(s, g[base + k * inner]);
    for (int64_t k = 0; k < extent; ++k) {
      const int64_t p = base + k * inner;
      out[p] = static_cast<T>(g[p] - element_exp(y[p]) * s);
    }
  }
}

template <typename T>
T squared_magnitude(T v) {
  return static_cast<T>(v * v);
}
// Chosen over the general template for complex elements; it returns the real part type, so sums of
// it need real storage.
template <typename T>
T squared_magnitude(complex_scalar::complex<T> v) {
  return v.real * v.real + v.imag * v.imag;
}

}  // namespace

void cpu_log_softmax_templates(Tensor* in, int axis, Tensor* out) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_same_v<T, bool>) {
      throw std::invalid_argument("Invalid data type");
    } else {
      // The axis indexes shape and strides directly, so a negative one must already be normalised.
      // The stride serves as the slice's inner spacing, which matches slice_base only for a
      // contiguous row-major layout.
      const int64_t extent = in->shape[axis];
      log_softmax_slices(data_of<T>(in), data_of<T>(out), in->numel / extent, extent, in->strides[axis]);
    }
  });
}

void cpu_log_softmax_grad_templates(Tensor* out_grad, int axis, Tensor* out, Tensor* result) {
  kelto::dispatch_real_dtype(out_grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!std::is_same_v<T, bool>) {
      const int64_t extent = out->shape[axis];
      log_softmax_grad_slices(data_of<T>(out_grad), data_of<T>(out), data_of<T>(result), out->numel / extent, extent,
                              out->strides[axis]);
    }
  });
}

void cpu_flip_templates(Tensor* in, Tensor* out, std::vector<int>& axes) {
  const std::vector<int64_t> shape = in->shape;
  const std::vector<int32_t> strides = in->strides;
  const int ndim = in->ndim;
  std::bitset<64> flipped;
  // Negative axes count from the end. A repeated axis sets the same bit again, so it is flipped
  // once, not flipped back.
  for (int a : axes) flipped.set(static_cast<size_t>(a < 0 ? a + ndim : a));
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = data_of<T>(in);
    T* dst = data_of<T>(out);
    const int64_t n = in->numel;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(ndim)) num_threads(kelto::engine_threads_for(n))
    // Each output index is split into coordinates by the strides, outermost first, and rebuilt
    // with the flipped ones mirrored. For shape 2x3, strides 3 and 1 and axis 1 flipped, i = 5 is
    // row 1, column 2, which reads column 0: dst[5] = src[3].
    for (int64_t i = 0; i < n; ++i) {
      int64_t rem = i;
      int64_t from = 0;
      for (int d = 0; d < ndim; ++d) {
        const int64_t q = rem / strides[d];
        rem %= strides[d];
        from += strides[d] * (flipped[d] ? shape[d] - 1 - q : q);
      }
      dst[i] = src[from];
    }
  });
}

void cpu_l2_norm_templates(Tensor* in, Tensor* out) {
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* x = data_of<T>(in);
    const int64_t n = in->numel;
    // The blocked order: the same bits for every team size.
    auto square = [x](int64_t i) { return squared_magnitude(x[i]); };
    // A complex input has a real norm, so out is written through the part type. An integer norm is
    // truncated: 2 and 3 sum to 13 and give 3.
    if constexpr (kelto::is_complex_scalar<T>::value) {
      using P = part_t<T>;
      data_of<P>(out)[0] = std::sqrt(kelto::reduce_lines::parallel_blocked_sum<P>(n, square));
    } else {
      const T s = kelto::reduce_lines::parallel_blocked_sum<T>(n, square);
      data_of<T>(out)[0] = kelto::reduce_element::element_sqrt(s);
    }
  });
}

void cpu_l2_norm_templates(Tensor* in, int64_t count, int64_t extent, int64_t inner, float eps, Tensor* S, Tensor* N) {
  kelto::dispatch_floating_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    using P = part_t<T>;
    const T* x = data_of<T>(in);
    P* sums = data_of<P>(S);
    P* norms = data_of<P>(N);
    const P bound = static_cast<P>(eps);
    for (int64_t j = 0; j < count; ++j) {
      const int64_t base = slice_base(j, extent, inner);
      P acc = 0;
      for (int64_t k = 0; k < extent; ++k) acc += squared_magnitude(x[base + k * inner]);
      // S keeps the sum before the eps bound; the backward kernel applies the same bound itself,
      // so both must use the same eps.
      sums[j] = acc;
      // std::max(bound, NaN) would return bound because the comparison is false, hiding the NaN
      // behind an ordinary norm; the test lets it through.
      norms[j] = std::sqrt(std::isnan(acc) ? acc : std::max(bound, acc));
    }
  });
}

// The branch is chosen by the forward input's dtype: a complex input comes
// with a real upstream gradient and real sums, one value per norm.
void cpu_l2_norm_backward_templates(int64_t count, int64_t extent, int64_t inner, float eps, Tensor* x, Tensor* grad,
                                    Tensor* S, Tensor* out) {
  kelto::dispatch_floating_dtype(x->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    using P = part_t<T>;
    const T* in = data_of<T>(x);
    const P* g = data_of<P>(grad);
    const P* sums = data_of<P>(S);
    T* result = data_of<T>(out);
    const P bound = static_cast<P>(eps);
    for (int64_t j = 0; j < count; ++j) {
      const P s = sums[j];
      // The norm's derivative is x / N, so one factor g / N serves the whole slice. For x = 3, 4
      // with S = 25, a small eps and g = 10, the factor is 2 and the results are 6 and 8. Below
      // the bound the divisor is sqrt(eps), which keeps an all-zero slice from dividing by zero.
      const P factor = g[j] * (P(1) / std::sqrt(std::isnan(s) ? s : std::max(bound, s)));
      const int64_t base = slice_base(j, extent, inner);
      for (int64_t k = 0; k < extent; ++k) {
        const int64_t p = base + k * inner;
        if constexpr (kelto::is_complex_scalar<T>::value) {
          result[p] = T(factor * in[p].real, factor * in[p].imag);
        } else {
          result[p] = factor * in[p];
        }
      }
    }
  });
}
