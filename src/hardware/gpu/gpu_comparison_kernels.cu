// Kernels of the element tests, comparisons and logical operations: each
// thread writes one result byte per element.
#include <cfloat>
#include <type_traits>

#include "hardware/gpu/gpu_broadcast_kernel.cuh"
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

template <Predicate kOp, typename T>
__device__ bool test_element(T x) {
  if constexpr (kOp == Predicate::kLogicalNot) {
    return !element::truth_element(x);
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

template <element::CompareOp kOp, typename T>
__global__ void compare_kernel(const T* a, const T* b, bool* out, long long n) {
  const long long i = element_index();
  if (i < n) out[i] = element::compare_element<kOp>(a[i], b[i]);
}

template <element::CompareOp kOp>
struct CompareElement {
  template <typename T>
  __device__ bool operator()(T a, T b) const {
    return element::compare_element<kOp>(a, b);
  }
};

// f(op tag, element type) for operands of one dtype.
template <typename F>
void dispatch_operands(element::CompareOp op, int64_t dtype, F&& f) {
  element::dispatch_compare(op, [&](auto op_tag) {
    dispatch_dtype(dtype, [&](auto tag) { f(op_tag, type_tag<stored_t<typename decltype(tag)::type>>{}); });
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

void launch_compare(element::CompareOp op, int64_t dtype, const void* a, const void* b, bool* out, int64_t n) {
  if (n == 0) return;
  const LaunchGeometry g = fitted_launch(n);
  dispatch_operands(op, dtype, [&](auto op_tag, auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(compare_kernel<decltype(op_tag)::value, T>, g.grid, g.block, static_cast<const T*>(a),
               static_cast<const T*>(b), out, static_cast<long long>(n));
  });
}

void launch_broadcast_compare(element::CompareOp op, int64_t dtype, const void* a, const void* b, bool* out, int64_t n,
                              const element::BroadcastGeometry& geometry) {
  if (n <= 0) return;
  dispatch_operands(op, dtype, [&](auto op_tag, auto tag) {
    using T = typename decltype(tag)::type;
    launch_broadcast<CompareElement<decltype(op_tag)::value>, T, bool>(a, b, out, n, geometry);
  });
}

}  // namespace gpu
}  // namespace kelto
