// GPU L2 norms: of the whole tensor (atomic sum of squares, then a second
// one-thread launch takes the root once every block has added), and along one
// axis with the per-slice sum of squares kept, and the gradient of the latter.
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "tensor/tensor.h"

namespace {

using C64 = complex_scalar::complex<float>;
using C128 = complex_scalar::complex<double>;
using kelto::gpu::math_fma;
using kelto::gpu::math_fmax;

__device__ __forceinline__ float squared_magnitude(float x) { return x * x; }
__device__ __forceinline__ double squared_magnitude(double x) { return x * x; }
__device__ __forceinline__ float squared_magnitude(C64 z) { return math_fma(z.real, z.real, z.imag * z.imag); }
__device__ __forceinline__ double squared_magnitude(C128 z) { return math_fma(z.real, z.real, z.imag * z.imag); }

__device__ __forceinline__ float scaled(float f, float x) { return f * x; }
__device__ __forceinline__ double scaled(double f, double x) { return f * x; }
__device__ __forceinline__ C64 scaled(float f, C64 z) { return C64(f * z.real, f * z.imag); }
__device__ __forceinline__ C128 scaled(double f, C128 z) { return C128(f * z.real, f * z.imag); }

template <typename T, typename R>
__device__ void whole_sum_of_squares(T* x, R* out, int64_t n) {
  const uint32_t i = kelto::gpu::thread_index();
  if (i < n) atomicAdd(out, squared_magnitude(x[i]));
}

__global__ void gpu_l2_norm_templates_impl_kernel_f(float* x, float* out, int64_t n) {
  whole_sum_of_squares(x, out, n);
}
__global__ void gpu_l2_norm_templates_impl_kernel_d(double* x, double* out, int64_t n) {
  whole_sum_of_squares(x, out, n);
}
__global__ void gpu_l2_norm_templates_impl_kernel_c64(C64* x, float* out, int64_t n) {
  whole_sum_of_squares(x, out, n);
}
__global__ void gpu_l2_norm_templates_impl_kernel_c128(C128* x, double* out, int64_t n) {
  whole_sum_of_squares(x, out, n);
}

template <typename R>
__global__ void gpu_l2_norm_root_kernel(R* out) {
  out[0] = kelto::element::sqrt(out[0]);
}

template <typename T, typename R>
__global__ void gpu_l2_norm_templates_impl_kernel(int64_t count, int64_t extent, int64_t inner, float eps, T* x,
                                                  R* sumsq, R* norm) {
  const uint32_t i = kelto::gpu::thread_index();
  if (i >= count) return;
  const int64_t r = i % inner;
  const int64_t base = (i - r) * extent + r;
  for (int64_t k = 0; k < extent; ++k) atomicAdd(&sumsq[i], squared_magnitude(x[base + k * inner]));
  norm[i] = kelto::element::sqrt(math_fmax(sumsq[i], static_cast<R>(eps)));
}

template <typename T, typename R>
__device__ void l2_backward(int64_t count, int64_t extent, int64_t inner, float eps, T* x, R* grad, R* sumsq, T* dx) {
  const uint32_t i = kelto::gpu::thread_index();
  if (i >= count) return;
  const int64_t r = i % inner;
  const int64_t base = (i - r) * extent + r;
  const R q = R(1) / kelto::element::sqrt(math_fmax(sumsq[i], static_cast<R>(eps)));
  const R f = q * grad[i];
  for (int64_t k = 0; k < extent; ++k) {
    const int64_t j = base + k * inner;
    dx[j] = scaled(f, x[j]);
  }
}

__global__ void gpu_l2_norm_backward_templates_impl_kernel_f(int64_t count, int64_t extent, int64_t inner, float eps,
                                                             float* x, float* grad, float* sumsq, float* dx) {
  l2_backward(count, extent, inner, eps, x, grad, sumsq, dx);
}
__global__ void gpu_l2_norm_backward_templates_impl_kernel_d(int64_t count, int64_t extent, int64_t inner, float eps,
                                                             double* x, double* grad, double* sumsq, double* dx) {
  l2_backward(count, extent, inner, eps, x, grad, sumsq, dx);
}
__global__ void gpu_l2_norm_backward_templates_impl_kernel_c64(int64_t count, int64_t extent, int64_t inner, float eps,
                                                               C64* x, float* grad, float* sumsq, C64* dx) {
  l2_backward(count, extent, inner, eps, x, grad, sumsq, dx);
}
__global__ void gpu_l2_norm_backward_templates_impl_kernel_c128(int64_t count, int64_t extent, int64_t inner, float eps,
                                                                C128* x, double* grad, double* sumsq, C128* dx) {
  l2_backward(count, extent, inner, eps, x, grad, sumsq, dx);
}

template <typename T, typename R>
void whole_norm(void (*kernel)(T*, R*, int64_t), Tensor* in, Tensor* out) {
  const int64_t n = in->numel;
  R* result = static_cast<R*>(out->getRawData());
  kelto::gpu::launch_fitted(kernel, n, static_cast<T*>(in->getRawData()), result, n);
  kelto::gpu::gpu_launch(gpu_l2_norm_root_kernel<R>, dim3(1), dim3(1), result);
}

template <typename T, typename R>
void axis_norm(Tensor* in, int64_t count, int64_t extent, int64_t inner, float eps, Tensor* S, Tensor* N) {
  kelto::gpu::launch_blocks_of(gpu_l2_norm_templates_impl_kernel<T, R>, count, count, extent, inner, eps,
                               static_cast<T*>(in->getRawData()), static_cast<R*>(S->getRawData()),
                               static_cast<R*>(N->getRawData()));
}

template <typename T, typename R>
void axis_norm_backward(void (*kernel)(int64_t, int64_t, int64_t, float, T*, R*, R*, T*), int64_t count, int64_t extent,
                        int64_t inner, float eps, Tensor* x, Tensor* grad, Tensor* S, Tensor* dx) {
  kelto::gpu::launch_blocks_of(kernel, count, count, extent, inner, eps, static_cast<T*>(x->getRawData()),
                               static_cast<R*>(grad->getRawData()), static_cast<R*>(S->getRawData()),
                               static_cast<T*>(dx->getRawData()));
}

}  // namespace

void gpu_l2_norm_templates(Tensor* in, Tensor* out) {
  cudaSetDevice(in->gpu_index);
  switch (in->dtype) {
    case 6:
      return whole_norm(gpu_l2_norm_templates_impl_kernel_f, in, out);
    case 7:
      return whole_norm(gpu_l2_norm_templates_impl_kernel_d, in, out);
    case 8:
      return whole_norm(gpu_l2_norm_templates_impl_kernel_c64, in, out);
    case 9:
      return whole_norm(gpu_l2_norm_templates_impl_kernel_c128, in, out);
    default:
      return;
  }
}

void gpu_l2_norm_templates(Tensor* in, int64_t count, int64_t extent, int64_t inner, float eps, Tensor* S, Tensor* N) {
  cudaSetDevice(in->gpu_index);
  switch (in->dtype) {
    case 6:
      return axis_norm<float, float>(in, count, extent, inner, eps, S, N);
    case 7:
      return axis_norm<double, double>(in, count, extent, inner, eps, S, N);
    case 8:
      return axis_norm<C64, float>(in, count, extent, inner, eps, S, N);
    case 9:
      return axis_norm<C128, double>(in, count, extent, inner, eps, S, N);
    default:
      return;
  }
}

void gpu_l2_norm_backward_templates(int64_t count, int64_t extent, int64_t inner, float eps, Tensor* x, Tensor* grad,
                                    Tensor* S, Tensor* dx) {
  cudaSetDevice(grad->gpu_index);
  switch (x->dtype) {
    case 6:
      return axis_norm_backward(gpu_l2_norm_backward_templates_impl_kernel_f, count, extent, inner, eps, x, grad, S,
                                dx);
    case 7:
      return axis_norm_backward(gpu_l2_norm_backward_templates_impl_kernel_d, count, extent, inner, eps, x, grad, S,
                                dx);
    case 8:
      return axis_norm_backward(gpu_l2_norm_backward_templates_impl_kernel_c64, count, extent, inner, eps, x, grad, S,
                                dx);
    case 9:
      return axis_norm_backward(gpu_l2_norm_backward_templates_impl_kernel_c128, count, extent, inner, eps, x, grad, S,
                                dx);
    default:
      return;
  }
}
