// GPU variance and standard deviation, of the whole tensor or along a
// descriptor's groups: the mean first, then the squared deviations from it.
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/iterator/transform_iterator.h>
#include <thrust/reduce.h>

#include <cmath>
#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "hardware/gpu/gpu_math.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_map.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using C64 = complex_scalar::complex<float>;
using C128 = complex_scalar::complex<double>;
using kelto::gpu::element_add;
using kelto::gpu::thread_index;

template <typename T>
struct variance_shift_sum {
  T mean;
  __host__ __device__ T operator()(T x) const {
    if constexpr (std::is_same_v<T, bool>) {
      return x != mean;
    } else if constexpr (std::is_integral_v<T>) {
      const T e = kelto::wrap_sub(x, mean);
      return kelto::wrap_mul(e, e);
    } else {
      const T e = x - mean;
      return e * e;
    }
  }
};

template <typename T>
__global__ void gpu_var_std_with_axis_templates_impl_kernel(T* input, T* output, long long n_out, int* map, int k,
                                                            bool unbiased, bool take_sqrt) {
  const uint32_t i = thread_index();
  if (i >= n_out) return;
  const T m = output[i];
  T a = 0;
  const int64_t base = static_cast<int64_t>(i) * k;
  for (int j = 0; j < k; ++j) {
    const T e = input[static_cast<int64_t>(map[base + j])] - m;
    a = kelto::gpu::math_fma(e, e, a);
  }
  const T v = a / static_cast<T>(unbiased ? k - 1 : k);
  output[i] = take_sqrt ? kelto::element::sqrt(v) : v;
}

// Real square root of a complex variance: complex128 rounds through single
// precision, as its axis kernel is written.
__device__ __forceinline__ float complex_axis_sqrt(float v) { return sqrtf(v); }
__device__ __forceinline__ double complex_axis_sqrt(double v) {
  return static_cast<double>(sqrtf(static_cast<float>(v)));
}

template <typename P>
__device__ void complex_axis_variance(const complex_scalar::complex<P>* input, const complex_scalar::complex<P>* means,
                                      P* output, long long n_out, const int* map, int k, bool unbiased,
                                      bool take_sqrt) {
  const uint32_t i = thread_index();
  if (i >= n_out) return;
  const complex_scalar::complex<P> m = means[i];
  P a_re = 0, a_im = 0;
  const int64_t base = static_cast<int64_t>(i) * k;
  for (int j = 0; j < k; ++j) {
    const complex_scalar::complex<P> x = input[static_cast<int64_t>(map[base + j])];
    const P er = x.real - m.real, ei = x.imag - m.imag;
    a_re = kelto::gpu::math_fma(er, er, a_re);
    a_im = kelto::gpu::math_fma(ei, ei, a_im);
  }
  const P v = (a_re + a_im) / static_cast<P>(unbiased ? k - 1 : k);
  output[i] = take_sqrt ? complex_axis_sqrt(v) : v;
}

__global__ void gpu_var_std_with_axis_templates_impl_kernel(C64* input, C64* means, float* output, long long n_out,
                                                            int* map, int k, bool unbiased, bool take_sqrt) {
  complex_axis_variance(input, means, output, n_out, map, k, unbiased, take_sqrt);
}
__global__ void gpu_var_std_with_axis_templates_impl_kernel(C128* input, C128* means, double* output, long long n_out,
                                                            int* map, int k, bool unbiased, bool take_sqrt) {
  complex_axis_variance(input, means, output, n_out, map, k, unbiased, take_sqrt);
}

// Every thread adds its two squared deviations into the block's pair in
// shared memory; thread 0 then adds the pair into the global sums.
template <typename C, typename P>
__global__ void gpu_var_std_all_complex_impl_kernel(C* input, C* mean, P* sums, long long n) {
  __shared__ P sum_shared[2];
  if (threadIdx.x == 0) {
    sum_shared[0] = 0;
    sum_shared[1] = 0;
  }
  __syncthreads();
  const uint32_t i = thread_index();
  if (i < n) {
    const P er = input[i].real - mean[0].real, ei = input[i].imag - mean[0].imag;
    atomicAdd(&sum_shared[0], er * er);
    atomicAdd(&sum_shared[1], ei * ei);
  }
  __syncthreads();
  if (threadIdx.x == 0) {
    atomicAdd(&sums[0], sum_shared[0]);
    atomicAdd(&sums[1], sum_shared[1]);
  }
}

// Runs after every block of the sums has finished (same stream).
template <typename P>
__global__ void gpu_var_std_all_complex_finish_kernel(P* sums, P* output, long long n, bool unbiased, bool take_sqrt) {
  const P v = (sums[0] + sums[1]) / static_cast<P>(unbiased ? n - 1 : n);
  output[0] = take_sqrt ? kelto::element::sqrt(v) : v;
}

// Whole tensor, floating types: two device reductions in T.
template <typename T>
void gpu_var_std_all_templates_impl_kernel(T* input, T* output, long long n, bool unbiased, bool take_sqrt) {
  auto first = thrust::device_pointer_cast(input);
  const T s = thrust::reduce(thrust::device, first, first + n, T(0), kelto::gpu::ElementAdd<T>());
  const T m = s / static_cast<T>(n);
  auto squares = thrust::make_transform_iterator(first, variance_shift_sum<T>{m});
  const T q = thrust::reduce(thrust::device, squares, squares + n, T(0), kelto::gpu::ElementAdd<T>());
  T v = q / static_cast<T>(unbiased ? n - 1 : n);
  if (take_sqrt) v = kelto::element::sqrt(v);
  cudaMemcpy(output, &v, sizeof(T), cudaMemcpyDefault);
}

// Integer sums wrap at the element's width (int64 at the 32-bit accumulator's).
template <typename T>
struct IntegralSum {
  __host__ __device__ int32_t operator()(int32_t a, int32_t b) const {
    if constexpr (std::is_same_v<T, int64_t>) {
      return kelto::wrap_add(a, b);
    } else {
      return static_cast<int32_t>(kelto::wrap_add(static_cast<T>(a), static_cast<T>(b)));
    }
  }
};

template <typename T>
struct AsAccumulator {
  __host__ __device__ int32_t operator()(T x) const { return static_cast<int32_t>(x); }
};

template <typename T>
struct ShiftedAsAccumulator {
  T mean;
  __host__ __device__ int32_t operator()(T x) const { return static_cast<int32_t>(variance_shift_sum<T>{mean}(x)); }
};

// Whole tensor, integer types: integer sums and truncating quotients; a zero
// divisor gives 0 instead of trapping.
template <typename T>
void gpu_var_std_all_integral(T* input, T* output, long long n, bool unbiased, bool take_sqrt) {
  auto first = thrust::device_pointer_cast(input);
  auto values = thrust::make_transform_iterator(first, AsAccumulator<T>());
  const int32_t s = thrust::reduce(thrust::device, values, values + n, int32_t(0), IntegralSum<T>());
  const T m = static_cast<T>(kelto::checked_divide<int64_t>(static_cast<int64_t>(static_cast<T>(s)), n));
  auto squares = thrust::make_transform_iterator(first, ShiftedAsAccumulator<T>{m});
  const int32_t q = thrust::reduce(thrust::device, squares, squares + n, int32_t(0), IntegralSum<T>());
  const int64_t d = unbiased ? n - 1 : n;
  int64_t v = kelto::checked_divide<int64_t>(static_cast<int64_t>(static_cast<T>(q)), d);
  if (take_sqrt) v = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  const T stored = static_cast<T>(v);
  cudaMemcpy(output, &stored, sizeof(T), cudaMemcpyDefault);
}

// bool: sums are logical or, a deviation is true where x differs from the mean.
void gpu_var_std_all_bool(bool* input, bool* output, long long n, bool unbiased, bool take_sqrt) {
  auto first = thrust::device_pointer_cast(input);
  const bool s = thrust::reduce(thrust::device, first, first + n, false, kelto::gpu::ElementAdd<bool>());
  const bool m = kelto::checked_divide<int64_t>(s ? 1 : 0, n) != 0;
  auto squares = thrust::make_transform_iterator(first, variance_shift_sum<bool>{m});
  const bool q = thrust::reduce(thrust::device, squares, squares + n, false, kelto::gpu::ElementAdd<bool>());
  const int64_t v = kelto::checked_divide<int64_t>(q ? 1 : 0, unbiased ? n - 1 : n);
  const bool stored = (take_sqrt ? std::sqrt(static_cast<double>(v)) : static_cast<double>(v)) != 0;
  cudaMemcpy(output, &stored, sizeof(bool), cudaMemcpyDefault);
}

template <typename P>
void whole_complex_variance(Tensor* in, Tensor* out, bool unbiased, bool take_sqrt) {
  using C = complex_scalar::complex<P>;
  const long long n = in->numel;
  std::unique_ptr<Tensor> mean(Tensor::empty_with_dtypes({}, in->device, in->dtype));
  if (n <= 0) return;
  gpu_sum_templates(in, mean.get(), nullptr);
  gpu_div_scalar_templates<P>(mean.get(), mean.get(), static_cast<P>(n));
  std::unique_ptr<Tensor> sums(Tensor::zeros_with_dtypes({2}, in->device, out->dtype));
  const kelto::gpu::LaunchGeometry g = kelto::gpu::fitted_launch(n);
  kelto::gpu::gpu_launch_with_barriers(gpu_var_std_all_complex_impl_kernel<C, P>, g.grid, g.block,
                                       static_cast<C*>(in->getRawData()), static_cast<C*>(mean->getRawData()),
                                       static_cast<P*>(sums->getRawData()), n);
  kelto::gpu::gpu_launch(gpu_var_std_all_complex_finish_kernel<P>, dim3(1), dim3(1),
                         static_cast<P*>(sums->getRawData()), static_cast<P*>(out->getRawData()), n, unbiased,
                         take_sqrt);
}

template <typename P>
void axis_complex_variance(Tensor* in, Tensor* out, bool unbiased, ReduceDescriptor2* rd, bool take_sqrt) {
  using C = complex_scalar::complex<P>;
  std::unique_ptr<Tensor> means(Tensor::empty_with_dtypes(out->shape, in->device, in->dtype));
  gpu_initialize_rd(rd, in, out, true);
  const int64_t n_out = out->numel;
  gpu_mean_groups<C>(static_cast<C*>(in->getRawData()), static_cast<C*>(means->getRawData()), rd->gpu_index_map, n_out,
                     rd->group_size);
  kelto::gpu::launch_fitted(
      static_cast<void (*)(C*, C*, P*, long long, int*, int, bool, bool)>(gpu_var_std_with_axis_templates_impl_kernel),
      n_out, static_cast<C*>(in->getRawData()), static_cast<C*>(means->getRawData()),
      static_cast<P*>(out->getRawData()), static_cast<long long>(n_out), rd->gpu_index_map, rd->group_size, unbiased,
      take_sqrt);
}

}  // namespace

void gpu_var_std_templates(Tensor* in, Tensor* out, bool unbiased, ReduceDescriptor2* rd, bool take_sqrt) {
  cudaSetDevice(in->gpu_index);
  if (rd != nullptr) {
    switch (in->dtype) {
      case kelto::kFloat32:
      case kelto::kFloat64:
        kelto::dispatch_dtype(in->dtype, [&](auto tag) {
          using T = typename decltype(tag)::type;
          if constexpr (std::is_floating_point_v<T>) {
            gpu_initialize_rd(rd, in, out, true);
            T* src = static_cast<T*>(in->getRawData());
            T* dst = static_cast<T*>(out->getRawData());
            const int64_t n_out = out->numel;
            gpu_mean_groups<T>(src, dst, rd->gpu_index_map, n_out, rd->group_size);
            kelto::gpu::launch_fitted(gpu_var_std_with_axis_templates_impl_kernel<T>, n_out, src, dst,
                                      static_cast<long long>(n_out), rd->gpu_index_map, rd->group_size, unbiased,
                                      take_sqrt);
          }
        });
        return;
      case kelto::kComplex64:
        return axis_complex_variance<float>(in, out, unbiased, rd, take_sqrt);
      case kelto::kComplex128:
        return axis_complex_variance<double>(in, out, unbiased, rd, take_sqrt);
      default:
        gpu_initialize_rd(rd, in, out, true);
        return;
    }
  }
  const long long n = in->numel;
  void* src = in->getRawData();
  void* dst = out->getRawData();
  switch (in->dtype) {
    case kelto::kBool:
      return gpu_var_std_all_bool(static_cast<bool*>(src), static_cast<bool*>(dst), n, unbiased, take_sqrt);
    case kelto::kUint8:
      return gpu_var_std_all_integral(static_cast<uint8_t*>(src), static_cast<uint8_t*>(dst), n, unbiased, take_sqrt);
    case kelto::kInt8:
      return gpu_var_std_all_integral(static_cast<int8_t*>(src), static_cast<int8_t*>(dst), n, unbiased, take_sqrt);
    case kelto::kInt16:
      return gpu_var_std_all_integral(static_cast<int16_t*>(src), static_cast<int16_t*>(dst), n, unbiased, take_sqrt);
    case kelto::kInt32:
      return gpu_var_std_all_integral(static_cast<int32_t*>(src), static_cast<int32_t*>(dst), n, unbiased, take_sqrt);
    case kelto::kInt64:
      return gpu_var_std_all_integral(static_cast<int64_t*>(src), static_cast<int64_t*>(dst), n, unbiased, take_sqrt);
    case kelto::kFloat32:
      return gpu_var_std_all_templates_impl_kernel(static_cast<float*>(src), static_cast<float*>(dst), n, unbiased,
                                                   take_sqrt);
    case kelto::kFloat64:
      return gpu_var_std_all_templates_impl_kernel(static_cast<double*>(src), static_cast<double*>(dst), n, unbiased,
                                                   take_sqrt);
    case kelto::kComplex64:
      return whole_complex_variance<float>(in, out, unbiased, take_sqrt);
    case kelto::kComplex128:
      return whole_complex_variance<double>(in, out, unbiased, take_sqrt);
    default:
      return;
  }
}
