// GPU variance and standard deviation, of the whole tensor or along a
// descriptor's axis: the mean first, then the squared deviations from it,
// both summed in the host's blocked order (floating and complex types); the
// whole-tensor integer and bool forms reduce through the platform.
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/iterator/transform_iterator.h>
#include <thrust/reduce.h>

#include <cmath>
#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_lines.cuh"
#include "hardware/gpu/gpu_reduce_map.h"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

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
struct SquaredDeviation {
  const T* data;
  const T* means;
  __host__ __device__ T operator()(int64_t offset, int64_t g) const {
    const T e = data[offset] - means[g];
    return e * e;
  }
};

template <typename P, bool kImag>
struct PartSquaredDeviation {
  const complex_scalar::complex<P>* data;
  const complex_scalar::complex<P>* means;
  __host__ __device__ P operator()(int64_t offset, int64_t g) const {
    const P e = kImag ? data[offset].imag - means[g].imag : data[offset].real - means[g].real;
    return e * e;
  }
};

// Real square root of a complex variance along an axis: complex128 rounds
// through single precision, as its axis kernel is written.
__device__ __forceinline__ float complex_axis_sqrt(float v) { return sqrtf(v); }
__device__ __forceinline__ double complex_axis_sqrt(double v) {
  return static_cast<double>(sqrtf(static_cast<float>(v)));
}

// out[g] = (ss[g] (+ ss_imag[g])) / d, or its root.
template <typename R>
__global__ void gpu_variance_finish_kernel(const R* ss, const R* ss_imag, R* out, int64_t count, int64_t d,
                                           bool take_sqrt, bool narrow_root) {
  const int64_t g = thread_index();
  if (g >= count) return;
  const R v = (ss_imag != nullptr ? ss_imag[g] + ss[g] : ss[g]) / static_cast<R>(d);
  if (!take_sqrt) {
    out[g] = v;
  } else {
    out[g] = narrow_root ? complex_axis_sqrt(v) : kelto::element::sqrt(v);
  }
}

// The variances of the lines of a float32 or float64 input.
template <typename T>
void real_variances(Tensor* in, Tensor* out, const ReduceLines& lines, bool unbiased, bool take_sqrt) {
  const int64_t count = lines.count();
  if (count <= 0) return;
  const T* src = static_cast<const T*>(in->getRawData());
  kelto::gpu::PoolScratch means(in->device, count, in->dtype), ss(in->device, count, in->dtype);
  gpu_mean_lines<T>(src, means.as<T>(), lines, in->device, in->dtype);
  kelto::gpu::line_sums<T>(lines, SquaredDeviation<T>{src, means.as<T>()}, ss.as<T>(), in->device, in->dtype);
  const int64_t d = unbiased ? lines.extent - 1 : lines.extent;
  kelto::gpu::launch_fitted(gpu_variance_finish_kernel<T>, count, ss.as<T>(), static_cast<const T*>(nullptr),
                            static_cast<T*>(out->getRawData()), count, d, take_sqrt, false);
}

// The variances of the lines of a complex input: the real sum of both parts'
// squared deviations; `narrow_root` takes a complex128 root in single
// precision (the axis form).
template <typename P>
void complex_variances(Tensor* in, Tensor* out, const ReduceLines& lines, bool unbiased, bool take_sqrt,
                       bool narrow_root) {
  using C = complex_scalar::complex<P>;
  const int64_t count = lines.count();
  if (count <= 0) return;
  const C* src = static_cast<const C*>(in->getRawData());
  kelto::gpu::PoolScratch means(in->device, count, in->dtype);
  kelto::gpu::PoolScratch ssr(in->device, count, out->dtype), ssi(in->device, count, out->dtype);
  gpu_mean_lines<C>(src, means.as<C>(), lines, in->device, in->dtype);
  kelto::gpu::line_sums<P>(lines, PartSquaredDeviation<P, false>{src, means.as<C>()}, ssr.as<P>(), in->device,
                           out->dtype);
  kelto::gpu::line_sums<P>(lines, PartSquaredDeviation<P, true>{src, means.as<C>()}, ssi.as<P>(), in->device,
                           out->dtype);
  const int64_t d = unbiased ? lines.extent - 1 : lines.extent;
  kelto::gpu::launch_fitted(gpu_variance_finish_kernel<P>, count, ssr.as<P>(), static_cast<const P*>(ssi.as<P>()),
                            static_cast<P*>(out->getRawData()), count, d, take_sqrt, narrow_root);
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
  DevMem2DevMem(output, &stored, sizeof(T));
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
  DevMem2DevMem(output, &stored, sizeof(bool));
}

}  // namespace

void gpu_var_std_templates(Tensor* in, Tensor* out, bool unbiased, ReduceDescriptor2* rd, bool take_sqrt) {
  cudaSetDevice(in->gpu_index);
  const ReduceLines lines = rd != nullptr ? rd->single_step() : ReduceLines{1, in->numel, 1};
  const bool along_axis = rd != nullptr;
  switch (in->dtype) {
    case kelto::kFloat32:
      return real_variances<float>(in, out, lines, unbiased, take_sqrt);
    case kelto::kFloat64:
      return real_variances<double>(in, out, lines, unbiased, take_sqrt);
    case kelto::kComplex64:
      return complex_variances<float>(in, out, lines, unbiased, take_sqrt, along_axis);
    case kelto::kComplex128:
      return complex_variances<double>(in, out, lines, unbiased, take_sqrt, along_axis);
    default:
      break;
  }
  // Other dtypes along an axis: nothing is written.
  if (along_axis) return;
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
    default:
      return;
  }
}
