// Range, reciprocal, conjugate, complex-part, trace-gradient and
// broadcasting binary kernels.
#include <cmath>
#include <type_traits>

#include "hardware/gpu/gpu_broadcast_kernel.cuh"
#include "hardware/gpu/gpu_core_elementwise_kernels.h"
#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "utils/convert.h"
#include "utils/integer_arith.h"

namespace kelto {
namespace gpu {
namespace {

// Every element from its index, so the error does not grow along the sequence.
template <typename T>
__global__ void gpu_range_impl_kernel(T* data, float start, float step, long long n, bool exact_last) {
  const long long i = element_index();
  if (i >= n) return;
  if (exact_last && n >= 2 && i == n - 1) {
    const float w = fmaf(static_cast<float>(n) - 1.0f, step, start);
    if constexpr (std::is_floating_point_v<T>) {
      data[i] = static_cast<T>(w);
    } else {
      data[i] = convert_element<T>(trunc(static_cast<double>(w)));
    }
    return;
  }
  const float v = fmaf(static_cast<float>(i), step, start);
  if constexpr (std::is_floating_point_v<T>) {
    data[i] = static_cast<T>(v);
  } else {
    data[i] = convert_element<T>(floor(static_cast<double>(v)));
  }
}

// value / x with the host's rules: integer quotients never trap.
template <typename T>
__device__ T reciprocal_of(T x, float value) {
  if constexpr (std::is_same_v<T, bool>) {
    return checked_divide(value != 0.0f ? 1 : 0, static_cast<int>(x)) != 0;
  } else if constexpr (std::is_integral_v<T>) {
    return checked_divide(convert_element<T>(value), x);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value) / x;
  } else {
    using P = decltype(x.real);
    return T(static_cast<P>(value), P(0)) / x;
  }
}

template <typename T>
__global__ void gpu_inv_templates_impl_kernel(const T* in, T* out, long long n, float value) {
  const long long i = element_index();
  if (i < n) out[i] = reciprocal_of(in[i], value);
}

template <typename C>
__global__ void gpu_conjugate_templates_impl_kernel(const C* in, C* out, long long n) {
  const long long i = element_index();
  if (i >= n) return;
  out[i].real = in[i].real;
  out[i].imag = -in[i].imag;  // a sign-bit flip: zeros and NaNs change sign too
}

template <typename R>
__global__ void gpu_real_impl_kernel(const complex_scalar::complex<R>* in, R* out, long long n) {
  for (long long i = grid_stride_start(); i < n; i += grid_stride_step()) out[i] = in[i].real;
}

template <typename R>
__global__ void gpu_imag_impl_kernel(const complex_scalar::complex<R>* in, R* out, long long n) {
  for (long long i = grid_stride_start(); i < n; i += grid_stride_step()) out[i] = in[i].imag;
}

template <typename T>
__global__ void gpu_trace_grad_kernel(const T* grad, T* out, int offset, int step, long long length) {
  for (long long j = grid_stride_start(); j < length; j += grid_stride_step()) out[offset + j * step] = grad[0];
}

template <element::BinaryOp kOp>
struct BinaryElement {
  template <typename T>
  __device__ T operator()(T a, T b) const {
    return element::binary_element<kOp>(a, b);
  }
};

template <element::BinaryOp kOp, typename T>
void launch_broadcast_of(const void* a, const void* b, void* c, int64_t n, const element::BroadcastGeometry& g) {
  launch_broadcast<BinaryElement<kOp>, T, T>(a, b, c, n, g);
}

}  // namespace

void launch_broadcast_binary(element::BinaryOp op, int64_t dtype, const void* a, const void* b, void* c, int64_t n,
                             const element::BroadcastGeometry& g) {
  if (n <= 0) return;
  using element::BinaryOp;
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    switch (op) {
      case BinaryOp::kAdd: launch_broadcast_of<BinaryOp::kAdd, T>(a, b, c, n, g); break;
      case BinaryOp::kSub: launch_broadcast_of<BinaryOp::kSub, T>(a, b, c, n, g); break;
      case BinaryOp::kMult: launch_broadcast_of<BinaryOp::kMult, T>(a, b, c, n, g); break;
      case BinaryOp::kDiv: launch_broadcast_of<BinaryOp::kDiv, T>(a, b, c, n, g); break;
      case BinaryOp::kMaximum: launch_broadcast_of<BinaryOp::kMaximum, T>(a, b, c, n, g); break;
      case BinaryOp::kMinimum: launch_broadcast_of<BinaryOp::kMinimum, T>(a, b, c, n, g); break;
      case BinaryOp::kPower: launch_broadcast_of<BinaryOp::kPower, T>(a, b, c, n, g); break;
    }
  });
}

void launch_range(int64_t dtype, void* data, float start, float step, int64_t n, bool exact_last) {
  if (n == 0) return;
  const LaunchGeometry g = fitted_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!std::is_same_v<T, bool> && !is_complex_scalar<T>::value) {
      gpu_launch(gpu_range_impl_kernel<T>, g.grid, g.block, static_cast<T*>(data), start, step,
                 static_cast<long long>(n), exact_last);
    }
  });
}

void launch_inv(int64_t dtype, const void* in, void* out, int64_t n, float value) {
  if (n == 0) return;
  const LaunchGeometry g = fitted_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(gpu_inv_templates_impl_kernel<T>, g.grid, g.block, static_cast<const T*>(in), static_cast<T*>(out),
               static_cast<long long>(n), value);
  });
}

void launch_conjugate(int64_t dtype, const void* in, void* out, int64_t n) {
  if (n == 0) return;
  const LaunchGeometry g = fitted_launch(n);
  dispatch_dtype(dtype, [&](auto tag) {
    using C = typename decltype(tag)::type;
    if constexpr (is_complex_scalar<C>::value) {
      gpu_launch(gpu_conjugate_templates_impl_kernel<C>, g.grid, g.block, static_cast<const C*>(in),
                 static_cast<C*>(out), static_cast<long long>(n));
    }
  });
}

template <typename R>
void launch_complex_part_of(bool real_part, const void* in, void* out, int64_t n, const LaunchGeometry& g) {
  using C = complex_scalar::complex<R>;
  gpu_launch(real_part ? gpu_real_impl_kernel<R> : gpu_imag_impl_kernel<R>, g.grid, g.block, static_cast<const C*>(in),
             static_cast<R*>(out), static_cast<long long>(n));
}

void launch_complex_part(bool real_part, int64_t dtype, const void* in, void* out, int64_t n) {
  const LaunchGeometry g = full_block_launch(n);
  if (dtype == kComplex128) {
    launch_complex_part_of<double>(real_part, in, out, n, g);
  } else {
    launch_complex_part_of<float>(real_part, in, out, n, g);
  }
}

void launch_trace_grad(int64_t dtype, const void* grad, void* out, int offset, int step, int64_t length) {
  const LaunchGeometry g = full_block_launch(length);
  dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_launch(gpu_trace_grad_kernel<T>, g.grid, g.block, static_cast<const T*>(grad), static_cast<T*>(out), offset,
               step, static_cast<long long>(length));
  });
}

}  // namespace gpu
}  // namespace kelto
