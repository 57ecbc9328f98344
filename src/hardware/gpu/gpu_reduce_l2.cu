// GPU L2 norms: of the whole tensor (the sum of squares in the host's blocked
// order, then a one-thread launch takes the root), and along one axis with the
// per-slice sum of squares kept (each slice summed in element order by one
// thread, as the host does), and the gradient of the latter. The squares are
// formed as on the host (re² + im², each product rounded), so both devices
// give the same bits.
#include "descriptors/descriptor_reduce.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_lines.cuh"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using C64 = complex_scalar::complex<float>;
using C128 = complex_scalar::complex<double>;

__host__ __device__ __forceinline__ float squared_magnitude(float x) { return x * x; }
__host__ __device__ __forceinline__ double squared_magnitude(double x) { return x * x; }
__host__ __device__ __forceinline__ float squared_magnitude(C64 z) { return z.real * z.real + z.imag * z.imag; }
__host__ __device__ __forceinline__ double squared_magnitude(C128 z) { return z.real * z.real + z.imag * z.imag; }

__device__ __forceinline__ float scaled(float f, float x) { return f * x; }
__device__ __forceinline__ double scaled(double f, double x) { return f * x; }
__device__ __forceinline__ C64 scaled(float f, C64 z) { return C64(f * z.real, f * z.imag); }
__device__ __forceinline__ C128 scaled(double f, C128 z) { return C128(f * z.real, f * z.imag); }

// The sum of squares floored at the bound; a NaN sum stays NaN.
template <typename R>
__device__ __forceinline__ R floored(R sum, float eps) {
  const R bound = static_cast<R>(eps);
  return sum != sum ? sum : (bound < sum ? sum : bound);
}

template <typename T>
struct SquareTerm {
  const T* data;
  __host__ __device__ auto operator()(int64_t offset, int64_t) const { return squared_magnitude(data[offset]); }
};

template <typename R>
__global__ void gpu_l2_norm_root_kernel(R* out) {
  out[0] = kelto::element::sqrt(out[0]);
}

template <typename T, typename R>
__global__ void gpu_l2_norm_templates_impl_kernel(int64_t count, int64_t extent, int64_t inner, float eps, T* x,
                                                  R* sumsq, R* norm) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= count) return;
  const int64_t r = i % inner;
  const int64_t base = (i - r) * extent + r;
  R acc = 0;
  for (int64_t k = 0; k < extent; ++k) acc = acc + squared_magnitude(x[base + k * inner]);
  sumsq[i] = acc;
  norm[i] = kelto::element::sqrt(floored(acc, eps));
}

template <typename T, typename R>
__global__ void gpu_l2_norm_backward_templates_impl_kernel(int64_t count, int64_t extent, int64_t inner, float eps,
                                                           T* x, R* grad, R* sumsq, T* dx) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= count) return;
  const int64_t r = i % inner;
  const int64_t base = (i - r) * extent + r;
  const R f = grad[i] * (R(1) / kelto::element::sqrt(floored(sumsq[i], eps)));
  for (int64_t k = 0; k < extent; ++k) {
    const int64_t j = base + k * inner;
    dx[j] = scaled(f, x[j]);
  }
}

// Runs body(T, R) for the four floating element types, R being T's real
// counterpart; other codes do nothing.
template <typename Body>
void on_norm_dtype(int64_t dtype, const Body& body) {
  switch (dtype) {
    case kelto::kFloat32:
      return body(kelto::type_tag<float>{}, kelto::type_tag<float>{});
    case kelto::kFloat64:
      return body(kelto::type_tag<double>{}, kelto::type_tag<double>{});
    case kelto::kComplex64:
      return body(kelto::type_tag<C64>{}, kelto::type_tag<float>{});
    case kelto::kComplex128:
      return body(kelto::type_tag<C128>{}, kelto::type_tag<double>{});
    default:
      return;
  }
}

}  // namespace

void gpu_l2_norm_templates(Tensor* in, Tensor* out) {
  cudaSetDevice(in->gpu_index);
  on_norm_dtype(in->dtype, [&](auto element_tag, auto real_tag) {
    using T = typename decltype(element_tag)::type;
    using R = typename decltype(real_tag)::type;
    R* result = static_cast<R*>(out->getRawData());
    kelto::gpu::line_sums<R>(ReduceLines{1, in->numel, 1}, SquareTerm<T>{static_cast<const T*>(in->getRawData())},
                             result, in->device, out->dtype);
    kelto::gpu::gpu_launch(gpu_l2_norm_root_kernel<R>, dim3(1), dim3(1), result);
  });
}

void gpu_l2_norm_templates(Tensor* in, int64_t count, int64_t extent, int64_t inner, float eps, Tensor* S, Tensor* N) {
  cudaSetDevice(in->gpu_index);
  on_norm_dtype(in->dtype, [&](auto element_tag, auto real_tag) {
    using T = typename decltype(element_tag)::type;
    using R = typename decltype(real_tag)::type;
    kelto::gpu::launch_blocks_of(gpu_l2_norm_templates_impl_kernel<T, R>, count, count, extent, inner, eps,
                                 static_cast<T*>(in->getRawData()), static_cast<R*>(S->getRawData()),
                                 static_cast<R*>(N->getRawData()));
  });
}

void gpu_l2_norm_backward_templates(int64_t count, int64_t extent, int64_t inner, float eps, Tensor* x, Tensor* grad,
                                    Tensor* S, Tensor* dx) {
  cudaSetDevice(grad->gpu_index);
  on_norm_dtype(x->dtype, [&](auto element_tag, auto real_tag) {
    using T = typename decltype(element_tag)::type;
    using R = typename decltype(real_tag)::type;
    kelto::gpu::launch_blocks_of(gpu_l2_norm_backward_templates_impl_kernel<T, R>, count, count, extent, inner, eps,
                                 static_cast<T*>(x->getRawData()), static_cast<R*>(grad->getRawData()),
                                 static_cast<R*>(S->getRawData()), static_cast<T*>(dx->getRawData()));
  });
}
