/*
 * Fills output tensors that the caller has already allocated; nothing here allocates or resizes.
 * Apart from the trace gradient, the kernels turn the runtime dtype into a C++ type through
 * dispatch_dtype and then walk the raw buffer as one dense row-major array, recovering row and
 * column from the flat index. Loops that carry a running sum or a read cursor are serial, while
 * logspace and eye compute each element from its index alone and can share it among threads.
 */
#include "hardware/cpu/cpu_create.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/convert.h"
#include "utils/error.h"
#include "utils/engine_threads.h"

namespace {

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

template <typename T>
constexpr T one_of() {
  // The complex case names both parts, giving 1 + 0i.
  if constexpr (kelto::is_complex_scalar<T>::value) {
    return T(1, 0);
  } else {
    return T(1);
  }
}

// Accumulator of a sequence: the element type itself for floating dtypes, so
// float64 keeps double precision; double for bool and integers.
template <typename T>
using range_acc_t = std::conditional_t<std::is_same_v<T, float>, float, double>;

// Converts one accumulated value to the element type; `truncate` matters only for integers, where
// -2.5 becomes -2 when truncated and -3 when floored.
template <typename T, typename A>
T range_value(A g, bool truncate) {
  if constexpr (std::is_same_v<T, bool>) {
    // Tested before any rounding, so a fractional 0.5 is true, and so is NaN.
    return !(g == 0);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(g);
  } else {
    const double v = truncate ? std::trunc(static_cast<double>(g)) : std::floor(static_cast<double>(g));
    return kelto::convert_element<T>(v);
  }
}

}  // namespace

void cpu_range_templates(Tensor* out, double start, double step, bool exact_last) {
  if (out->dtype > kelto::kFloat64) kelto::ErrorMsg("Not support data type.");
  kelto::dispatch_dtype(out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The lambda is compiled for complex tags too, so this drops a body that could not convert to
    // them; the check above refuses those dtypes at run time.
    if constexpr (!kelto::is_complex_scalar<T>::value) {
      using A = range_acc_t<T>;
      T* dst = data_of<T>(out);
      const int64_t n = out->Size();
      A g = static_cast<A>(start);
      const A s = static_cast<A>(step);
      for (int64_t i = 0; i < n; ++i) {
        dst[i] = range_value<T>(g, false);
        // Each element depends on the sum before it, so splitting this loop among threads would
        // change the rounding.
        g = g + s;
      }
      if (exact_last && n > 1) {
        // One multiplication replaces the accumulated sum, so the last element does not inherit
        // the rounding drift of n - 1 additions.
        const A last = static_cast<A>(start) + s * (static_cast<A>(n) - A(1));
        dst[n - 1] = range_value<T>(last, true);
      }
    }
  });
}

void cpu_logspace_templates(Tensor* out, float start, float end, float base) {
  if (out->dtype > kelto::kFloat64) throw std::invalid_argument("Invalid data type");
  const int64_t n = out->Size();
  const double s = start, b = base;
  // A single element is base ^ start (its step would divide by zero).
  const double step = n > 1 ? (static_cast<double>(end) - start) / static_cast<double>(n - 1) : 0.0;
  kelto::dispatch_dtype(out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!kelto::is_complex_scalar<T>::value) {
      T* dst = data_of<T>(out);
      const int64_t count = n;
#pragma omp parallel for schedule(dynamic, kelto::kChunkElements) num_threads(kelto::engine_threads_for(count))
      // With start 0, end 3, base 10 and four elements, step is 1 and the results are 1, 10, 100
      // and 1000.
      for (int64_t i = 0; i < count; ++i) dst[i] = kelto::convert_element<T>(std::pow(b, i * step + s));
    }
  });
}

void cpu_eye_templates(Tensor* out, int k) {
  if (!kelto::valid_dtype(out->dtype)) kelto::ErrorMsg("Not support data type.");
  const int64_t n = out->shape[0];
  kelto::dispatch_dtype(out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* dst = data_of<T>(out);
    const int64_t count = out->Size();
#pragma omp parallel for schedule(dynamic, kelto::kChunkElements) num_threads(kelto::engine_threads_for(count))
    // Column is j % n and row is j / n: for n = 3 and k = 1, ones land at j = 1 and j = 5. A
    // negative k selects a diagonal below the main one.
    for (int64_t j = 0; j < count; ++j) dst[j] = (j % n == j / n + k) ? one_of<T>() : T{};
  });
}

void cpu_diag_templates(Tensor* in, Tensor* out, int k) {
  if (!kelto::valid_dtype(in->dtype)) kelto::ErrorMsg("Not support data type.");
  const int64_t rows = in->shape[0], cols = in->shape[1];
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = data_of<T>(in);
    T* dst = data_of<T>(out);
    for (int64_t j = 0; j < in->Size(); ++j) dst[j] = (j / rows + k == j % cols) ? src[j] : T{};
  });
}

void cpu_diag_1dim_templates(Tensor* in, Tensor* out, int k) {
  if (!kelto::valid_dtype(out->dtype)) kelto::ErrorMsg("Not support data type.");
  const int64_t rows = out->shape[0], cols = out->shape[1];
  kelto::dispatch_dtype(out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = data_of<T>(in);
    T* dst = data_of<T>(out);
    int64_t p = 0;
    // The cursor p advances only on diagonal hits, so the loop must run in order, and `in` must
    // hold at least as many elements as the diagonal.
    for (int64_t j = 0; j < out->Size(); ++j) dst[j] = (j / rows + k == j % cols) ? src[p++] : T{};
  });
}

void cpu_apply_triu_tril_templates(Tensor* out, Tensor* in, bool upper, int k) {
  if (in->ndim < 2) kelto::ErrorMsg("triu() and tril() need a tensor of at least two dimensions.");
  const int64_t R = in->shape[in->ndim - 2], C = in->shape[in->ndim - 1];
  const int64_t batches = in->Size() / (R * C);
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = data_of<T>(in);
    T* dst = data_of<T>(out);
    for (int64_t b = 0; b < batches; ++b)
      for (int64_t r = 0; r < R; ++r)
        for (int64_t c = 0; c < C; ++c) {
          // Flat index of row r, column c in matrix b: with R = 2 and C = 3, b = 1, r = 1, c = 2
          // gives 11.
          const int64_t j = (b * R + r) * C + c;
          const bool keep = upper ? (c - r >= k) : (c - r <= k);
          dst[j] = keep ? src[j] : T{};
        }
  });
}

// Writes the diagonal only and leaves other elements as they were, so the caller must have zeroed
// `out`. Elements are copied as raw bytes, so `grad` must share its dtype.
void cpu_trace_grad_templates(Tensor* grad, Tensor* out, int k) {
  if (!kelto::valid_dtype(out->dtype)) throw std::invalid_argument("Invalid data type");
  if (out->ndim != 2) kelto::ErrorMsg("trace_grad() needs a two-dimensional shape.");
  const int64_t d0 = out->shape[0], d1 = out->shape[1];
  const int64_t s0 = out->strides[0], s1 = out->strides[1];
  // For a 3 x 4 shape with strides 4 and 1, k = 1 gives length 3 at offsets 1, 6, 11, and k = -1
  // gives length 2 at 4, 9. A diagonal outside the matrix gives a length of zero or less, and
  // nothing is written.
  const int64_t length = k >= 0 ? std::min(d0, d1 - k) : std::min(d1, d0 + k);
  const int64_t first = k >= 0 ? k * s1 : -static_cast<int64_t>(k) * s0;
  const size_t width = kelto::dtype_size(out->dtype);
  char* dst = static_cast<char*>(out->getRawData());
  const char* g = static_cast<const char*>(grad->getRawData());
  for (int64_t i = 0; i < length; ++i) std::memcpy(dst + (first + i * (s0 + s1)) * width, g, width);
}
