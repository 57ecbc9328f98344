// Kernels of the element tests, comparisons and logical operations: one
// thread per element, each writing one result byte.
#include <cfloat>
#include <type_traits>

#include "hardware/gpu/gpu_comparison_kernels.h"
#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"

namespace kelto {
namespace gpu {
namespace {

// Bool elements are read as their stored bytes, so any non-zero byte is true.
template <typename T>
using stored_t = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;

template <typename P>
__device__ bool part_finite(P x) {
  return (x < 0 ? -x : x) <= (sizeof(P) == 4 ? FLT_MAX : DBL_MAX);
}

template <typename P>
__device__ bool part_infinite(P x) {
  return (x < 0 ? -x : x) > (sizeof(P) == 4 ? FLT_MAX : DBL_MAX);
}

// Truth of an element: non-zero, NaN counting as true; complex: either part.
template <typename T>
__device__ bool truth(T x) {
  if constexpr (is_complex_scalar<T>::value) {
    return x.real != 0 || x.imag != 0;
  } else {
    return x != 0;
  }
}

template <Predicate kOp, typename T>
__device__ bool test_element(T x) {
  if constexpr (kOp == Predicate::kLogicalNot) {
    return !truth(x);
  } else if constexpr (is_complex_scalar<T>::value) {
    if constexpr (kOp == Predicate::kFinite) return part_finite(x.real) && part_finite(x.imag);
    if constexpr (kOp == Predicate::kInf) return part_infinite(x.real) || part_infinite(x.imag);
    if constexpr (kOp == Predicate::kNan) return x.real != x.real || x.imag != x.imag;
    return false;
  } else {
    // Bool and integer values are widened to double, which is never infinite or NaN.
    const double v = static_cast<double>(x);
    if constexpr (kOp == Predicate::kFinite) return part_finite(v);
    if constexpr (kOp == Predicate::kInf) return part_infinite(v);
    if constexpr (kOp == Predicate::kNan) return v != v;
    if constexpr (kOp == Predicate::kPosInf) return part_infinite(v) && v > 0;
    return part_infinite(v) && v < 0;
  }
}

template <Predicate kOp, typename T>
__global__ void predicate_kernel(const T* in, bool* out, long long n) {
  const long long i = element_index();
  if (i < n) out[i] = test_element<kOp>(in[i]);
}

template <Predicate kOp>
void launch_predicate_of(int64_t dtype, const void* in, bool* out, int64_t n) {
  // isinf runs the full-block launch, which refuses an empty tensor.
  if (kOp != Predicate::kInf && n == 0) return;
  const LaunchGeometry g = kOp == Predicate::kInf ? full_block_launch(n) : fitted_launch(n);
  // isposinf and isneginf are not defined for complex elements.
  const bool real_only = kOp == Predicate::kPosInf || kOp == Predicate::kNegInf;
  dispatch_dtype(dtype, [&](auto tag) {
    using T = stored_t<typename decltype(tag)::type>;
    if constexpr (is_complex_scalar<T>::value) {
      if (real_only) return;
    }
    gpu_launch(predicate_kernel<kOp, T>, g.grid, g.block, static_cast<const T*>(in), out, static_cast<long long>(n));
  });
}

// Complex values are ordered by their real parts alone; equality needs both.
template <Comparison kOp, typename T>
__device__ bool compare(T a, T b) {
  if constexpr (is_complex_scalar<T>::value && kOp != Comparison::kEqual && kOp != Comparison::kNotEqual) {
    return compare<kOp>(a.real, b.real);
  } else {
    if constexpr (kOp == Comparison::kGreater) return a > b;
    if constexpr (kOp == Comparison::kGreaterEqual) return a >= b;
    if constexpr (kOp == Comparison::kLess) return a < b;
    if constexpr (kOp == Comparison::kLessEqual) return a <= b;
    if constexpr (kOp == Comparison::kEqual) return a == b;
    return a != b;
  }
}

template <Comparison kOp, typename T>
__global__ void comparison_kernel(const T* a, const T* b, bool* out, long long n) {
  const long long i = element_index();
  if (i < n) out[i] = compare<kOp>(a[i], b[i]);
}

template <Logic kOp, typename T>
__global__ void logic_kernel(const T* a, const T* b, bool* out, long long n) {
  const long long i = element_index();
  if (i >= n) return;
  const bool p = truth(a[i]), q = truth(b[i]);
  if constexpr (kOp == Logic::kAnd) out[i] = p && q;
  if constexpr (kOp == Logic::kOr) out[i] = p || q;
  if constexpr (kOp == Logic::kXor) out[i] = p != q;
}

template <Comparison kOp>
void launch_comparison_of(int64_t dtype, const void* a, const void* b, bool* out, int64_t n) {
  if (n == 0) return;
  const LaunchGeometry g = fitted_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = stored_t<typename decltype(tag)::type>;
    gpu_launch(comparison_kernel<kOp, T>, g.grid, g.block, static_cast<const T*>(a), static_cast<const T*>(b), out,
               static_cast<long long>(n));
  });
}

template <Logic kOp>
void launch_logic_of(int64_t dtype, const void* a, const void* b, bool* out, int64_t n) {
  if (n == 0) return;
  const LaunchGeometry g = fitted_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = stored_t<typename decltype(tag)::type>;
    gpu_launch(logic_kernel<kOp, T>, g.grid, g.block, static_cast<const T*>(a), static_cast<const T*>(b), out,
               static_cast<long long>(n));
  });
}

}  // namespace

void launch_predicate(Predicate op, int64_t dtype, const void* in, bool* out, int64_t n) {
  switch (op) {
    case Predicate::kFinite: return launch_predicate_of<Predicate::kFinite>(dtype, in, out, n);
    case Predicate::kInf: return launch_predicate_of<Predicate::kInf>(dtype, in, out, n);
    case Predicate::kNan: return launch_predicate_of<Predicate::kNan>(dtype, in, out, n);
    case Predicate::kPosInf: return launch_predicate_of<Predicate::kPosInf>(dtype, in, out, n);
    case Predicate::kNegInf: return launch_predicate_of<Predicate::kNegInf>(dtype, in, out, n);
    case Predicate::kLogicalNot: return launch_predicate_of<Predicate::kLogicalNot>(dtype, in, out, n);
  }
}

void launch_comparison(Comparison op, int64_t dtype, const void* a, const void* b, bool* out, int64_t n) {
  switch (op) {
    case Comparison::kGreater: return launch_comparison_of<Comparison::kGreater>(dtype, a, b, out, n);
    case Comparison::kGreaterEqual: return launch_comparison_of<Comparison::kGreaterEqual>(dtype, a, b, out, n);
    case Comparison::kLess: return launch_comparison_of<Comparison::kLess>(dtype, a, b, out, n);
    case Comparison::kLessEqual: return launch_comparison_of<Comparison::kLessEqual>(dtype, a, b, out, n);
    case Comparison::kEqual: return launch_comparison_of<Comparison::kEqual>(dtype, a, b, out, n);
    case Comparison::kNotEqual: return launch_comparison_of<Comparison::kNotEqual>(dtype, a, b, out, n);
  }
}

void launch_logic(Logic op, int64_t dtype, const void* a, const void* b, bool* out, int64_t n) {
  switch (op) {
    case Logic::kAnd: return launch_logic_of<Logic::kAnd>(dtype, a, b, out, n);
    case Logic::kOr: return launch_logic_of<Logic::kOr>(dtype, a, b, out, n);
    case Logic::kXor: return launch_logic_of<Logic::kXor>(dtype, a, b, out, n);
  }
}

}  // namespace gpu
}  // namespace kelto
