// GPU median of a whole tensor (one stable platform sort of a copy) or of every
// line along a descriptor's axis (each thread copies its line by the axis
// stride into scratch memory and merge-sorts it there; no device-side
// launches). Both sort stably in the host's order and pick as the host does
// (cpu_median_pick.h), so NaN of either sign, the two zeros and ties give the
// host's bytes.
#include <thrust/copy.h>
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/sort.h>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/cpu_median_pick.h"
#include "hardware/cpu/cpu_sort_order.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

// Bottom-up merge sort of keys[0 .. k-1] by ascending_before, stable (a run's
// element moves ahead of the left run's only when it sorts strictly before),
// using spare[0 .. k-1] as the other buffer. Returns the buffer that holds
// the sorted line.
template <typename T>
__device__ T* stable_sort_line(T* keys, T* spare, int64_t k) {
  for (int64_t width = 1; width < k; width *= 2) {
    for (int64_t lo = 0; lo < k; lo += 2 * width) {
      const int64_t mid = lo + width < k ? lo + width : k;
      const int64_t hi = lo + 2 * width < k ? lo + 2 * width : k;
      int64_t left = lo, right = mid, to = lo;
      while (left < mid && right < hi) {
        spare[to++] = kelto::ascending_before(keys[right], keys[left]) ? keys[right++] : keys[left++];
      }
      while (left < mid) spare[to++] = keys[left++];
      while (right < hi) spare[to++] = keys[right++];
    }
    T* sorted = spare;
    spare = keys;
    keys = sorted;
  }
  return keys;
}

// Line i sorts in scratch[i*k ..] with scratch[(count + i)*k ..] as its spare.
template <typename T>
__global__ void gpu_median_templates_impl_kernel(T* input, T* output, T* scratch, ReduceLines lines) {
  const int64_t i = kelto::gpu::thread_index();
  const int64_t k = lines.extent;
  if (i >= lines.count() || k <= 0) return;  // an empty line has no median
  T* keys = scratch + static_cast<int64_t>(i) * k;
  T* spare = scratch + (lines.count() + i) * k;
  const T* line = input + lines.base(i);
  for (int64_t j = 0; j < k; ++j) keys[j] = line[j * lines.inner];
  output[i] = kelto::median_of_sorted(stable_sort_line(keys, spare, k), k);
}

template <typename T>
T element_at(const T* data, int64_t p, int gpu_index) {
  T value;
  DevMem2HostMem(&value, data + p, sizeof(T), gpu_index);
  return value;
}

}  // namespace

template <typename T>
void gpu_median_templates_impl(T* input, T* output, long long n, int64_t device, int64_t dtype) {
  if (n <= 0) return;  // no median: the output is left as it is
  kelto::gpu::PoolScratch copy(device, n, dtype);
  auto first = thrust::device_pointer_cast(copy.as<T>());
  thrust::copy(thrust::device, thrust::device_pointer_cast(input), thrust::device_pointer_cast(input) + n, first);
  thrust::stable_sort(thrust::device, first, first + n, kelto::SortBefore<T>{false});
  const long long m = n / 2;
  const int gpu_index = kelto::gpu_index_of(device);
  const T upper = element_at(copy.as<T>(), m, gpu_index);
  const T value = n % 2 == 1 ? upper : kelto::middle_mean(element_at(copy.as<T>(), m - 1, gpu_index), upper);
  HostMem2DevMem(output, &value, sizeof(T), gpu_index);
}

void gpu_median_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  cudaSetDevice(in->gpu_index);
  if (rd == nullptr) {
    kelto::dispatch_real_dtype(in->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      if constexpr (!std::is_same_v<T, bool>) {
        gpu_median_templates_impl<T>(static_cast<T*>(in->getRawData()), static_cast<T*>(out->getRawData()), in->numel,
                                     in->device, in->dtype);
      }
    });
    return;
  }
  const ReduceLines lines = rd->single_step();
  kelto::dispatch_real_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!std::is_same_v<T, bool>) {
      if (in->numel <= 0) return;
      kelto::gpu::PoolScratch scratch(in->device, 2 * in->numel, in->dtype);
      kelto::gpu::launch_fitted(gpu_median_templates_impl_kernel<T>, lines.count(), static_cast<T*>(in->getRawData()),
                                static_cast<T*>(out->getRawData()), scratch.as<T>(), lines);
    }
  });
}
