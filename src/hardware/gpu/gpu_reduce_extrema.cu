// GPU maxima, minima and their positions: of the whole tensor through the
// platform's extreme-element search, along a descriptor's axis with one
// thread per output element walking its line by the axis stride. Both follow
// the host's scan (cpu_extremum_order.h): NaN is never chosen, ties keep the
// first element, and a line with no element better than the start value
// gives that value at position 0.
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/extrema.h>
#include <thrust/functional.h>
#include <thrust/iterator/transform_iterator.h>

#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/cpu_extremum_order.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

using kelto::extremum_beats;
using kelto::extremum_start;
using kelto::gpu::thread_index;

template <typename T, bool kMax>
__global__ void gpu_extremum_dtypes_impl_kernel(T* in, T* out, ReduceLines lines) {
  const int64_t i = thread_index();
  if (i >= lines.count()) return;
  const T* line = in + lines.base(i);
  T best = extremum_start<T, kMax>();
  for (int64_t j = 0; j < lines.extent; ++j) {
    const T x = line[j * lines.inner];
    if (extremum_beats<T, kMax>(x, best)) best = x;
  }
  out[i] = best;
}

template <typename T, bool kMax>
__global__ void gpu_arg_extremum_impl_kernel(T* in, int* out, ReduceLines lines) {
  const int64_t i = thread_index();
  if (i >= lines.count()) return;
  const T* line = in + lines.base(i);
  T best = extremum_start<T, kMax>();
  int pos = 0;
  for (int64_t j = 0; j < lines.extent; ++j) {
    const T x = line[j * lines.inner];
    if (extremum_beats<T, kMax>(x, best)) {
      best = x;
      pos = static_cast<int>(j);
    }
  }
  out[i] = pos;
}

// An element as the host's scan sees it: one that does not beat the start
// value (NaN among them) stands for the start value itself.
template <typename T, bool kMax>
struct ScanCandidate {
  __host__ __device__ T operator()(T x) const {
    const T start = extremum_start<T, kMax>();
    return extremum_beats<T, kMax>(x, start) ? x : start;
  }
};

// The flat position of the host scan's choice in in[0 .. n-1]: the first
// extreme candidate, which is position 0 when no element beats the start.
template <typename T, bool kMax>
int64_t whole_extremum_position(T* in, int64_t n) {
  if (n <= 0) return 0;
  auto first = thrust::make_transform_iterator(thrust::device_pointer_cast(in), ScanCandidate<T, kMax>());
  auto found = kMax ? thrust::max_element(thrust::device, first, first + n, thrust::less<T>())
                    : thrust::min_element(thrust::device, first, first + n, thrust::less<T>());
  return static_cast<int64_t>(found - first);
}

template <bool kMax>
Tensor* whole_extremum_value(Tensor* in) {
  kelto::CheckDev(in->device);
  std::unique_ptr<Tensor> result(new Tensor(std::vector<int64_t>{}, Tensor::option_code(in->dtype, in->device)));
  cudaSetDevice(in->gpu_index);
  kelto::dispatch_real_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* src = static_cast<T*>(in->getRawData());
    T value = extremum_start<T, kMax>();
    if (in->numel > 0) {
      DevMem2HostMem(&value, src + whole_extremum_position<T, kMax>(src, in->numel), sizeof(T), in->gpu_index);
      value = ScanCandidate<T, kMax>()(value);
    }
    HostMem2DevMem(result->getRawData(), &value, sizeof(T), in->gpu_index);
  });
  return result.release();
}

template <bool kMax>
int64_t whole_extremum_index(Tensor* in) {
  cudaSetDevice(in->gpu_index);
  int64_t index = 0;
  kelto::dispatch_real_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    index = whole_extremum_position<T, kMax>(static_cast<T*>(in->getRawData()), in->numel);
  });
  return index;
}

template <bool kMax, bool kPosition>
void grouped_extremum(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  cudaSetDevice(in->gpu_index);
  const ReduceLines lines = rd->single_step();
  kelto::dispatch_real_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* src = static_cast<T*>(in->getRawData());
    if constexpr (kPosition) {
      kelto::gpu::launch_fitted(gpu_arg_extremum_impl_kernel<T, kMax>, lines.count(), src,
                                static_cast<int*>(out->getRawData()), lines);
    } else {
      kelto::gpu::launch_fitted(gpu_extremum_dtypes_impl_kernel<T, kMax>, lines.count(), src,
                                static_cast<T*>(out->getRawData()), lines);
    }
  });
}

}  // namespace

Tensor* gpu_max_dtypes(Tensor* in) { return whole_extremum_value<true>(in); }
Tensor* gpu_min_dtypes(Tensor* in) { return whole_extremum_value<false>(in); }
int64_t gpu_argmax_dtypes(Tensor* in) { return whole_extremum_index<true>(in); }
int64_t gpu_argmin_tempaltes(Tensor* in) { return whole_extremum_index<false>(in); }
void gpu_max_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) { grouped_extremum<true, false>(in, out, rd); }
void gpu_min_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) { grouped_extremum<false, false>(in, out, rd); }
void gpu_argmax_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) { grouped_extremum<true, true>(in, out, rd); }
void gpu_argmin_tempaltes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  grouped_extremum<false, true>(in, out, rd);
}
