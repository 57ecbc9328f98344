// GPU median of a whole tensor (one platform sort of a copy) or of every line
// along a descriptor's axis (each thread copies its line by the axis stride
// into scratch memory and sorts it there; no device-side launches).
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/functional.h>
#include <thrust/sort.h>
#include <thrust/transform.h>

#include "descriptors/descriptor_reduce.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "hardware/gpu/gpu_reduce_sort_keys.cuh"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using kelto::gpu::sort_key_t;

template <typename K>
constexpr int64_t key_dtype() {
  return sizeof(K) == 8 ? kelto::kInt64 : kelto::kInt32;
}

// Heap sort of keys[0 .. k-1], ascending, without recursion or extra memory.
template <typename K>
__device__ void heap_sort(K* keys, int k) {
  auto sift_down = [keys](int root, int end) {
    while (2 * root + 1 < end) {
      int child = 2 * root + 1;
      if (child + 1 < end && keys[child] < keys[child + 1]) ++child;
      if (!(keys[root] < keys[child])) return;
      const K t = keys[root];
      keys[root] = keys[child];
      keys[child] = t;
      root = child;
    }
  };
  for (int start = k / 2 - 1; start >= 0; --start) sift_down(start, k);
  for (int end = k - 1; end > 0; --end) {
    const K t = keys[0];
    keys[0] = keys[end];
    keys[end] = t;
    sift_down(0, end);
  }
}

template <typename T>
__global__ void gpu_median_templates_impl_kernel(T* input, T* output, void* scratch, ReduceLines lines) {
  const uint32_t i = kelto::gpu::thread_index();
  const int k = static_cast<int>(lines.extent);
  if (i >= lines.count() || k <= 0) return;  // an empty line has no median
  using K = sort_key_t<T>;
  K* keys = static_cast<K*>(scratch) + static_cast<int64_t>(i) * k;
  const T* line = input + lines.base(i);
  for (int j = 0; j < k; ++j) keys[j] = kelto::gpu::to_sort_key(line[j * lines.inner]);
  heap_sort(keys, k);
  const int m = k / 2;
  const T upper = kelto::gpu::from_sort_key<T>(keys[m]);
  if (k % 2 == 1) {
    output[i] = upper;
    return;
  }
  const T lower = kelto::gpu::from_sort_key<T>(keys[m - 1]);
  if constexpr (std::is_floating_point_v<T>) {
    output[i] = kelto::gpu::math_fma(lower, T(0.5), upper * T(0.5));
  } else {
    output[i] = kelto::wrap_add(static_cast<T>(lower / 2), static_cast<T>(upper / 2));
  }
}

template <typename T>
T key_at(sort_key_t<T>* keys, int64_t p) {
  sort_key_t<T> key;
  cudaMemcpy(&key, keys + p, sizeof(key), cudaMemcpyDeviceToHost);
  return kelto::gpu::from_sort_key<T>(key);
}

}  // namespace

template <typename T>
void gpu_median_templates_impl(T* input, T* output, long long n, int device) {
  using K = sort_key_t<T>;
  if (n <= 0) return;  // no median: the output is left as it is
  kelto::gpu::PoolScratch keys(device, n, key_dtype<K>());
  auto src = thrust::device_pointer_cast(input);
  thrust::transform(thrust::device, src, src + n, thrust::device_pointer_cast(keys.as<K>()),
                    kelto::gpu::ToSortKey<T>());
  auto first = thrust::device_pointer_cast(keys.as<K>());
  thrust::sort(thrust::device, first, first + n, thrust::less<K>());
  const long long m = n / 2;
  T value;
  if (n % 2 == 1) {
    value = key_at<T>(keys.as<K>(), m);
  } else {
    const T lower = key_at<T>(keys.as<K>(), m - 1);
    const T upper = key_at<T>(keys.as<K>(), m);
    if constexpr (std::is_floating_point_v<T>) {
      value = (lower + upper) * T(0.5);
    } else if constexpr (sizeof(T) == 8) {
      value = static_cast<T>(kelto::wrap_add<int64_t>(lower, upper) / 2);
    } else {
      value = static_cast<T>(kelto::wrap_add<int32_t>(lower, upper) / 2);
    }
  }
  cudaMemcpy(output, &value, sizeof(T), cudaMemcpyDefault);
}

void gpu_median_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  cudaSetDevice(in->gpu_index);
  if (rd == nullptr) {
    kelto::dispatch_real_dtype(in->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      if constexpr (!std::is_same_v<T, bool>) {
        gpu_median_templates_impl<T>(static_cast<T*>(in->getRawData()), static_cast<T*>(out->getRawData()), in->numel,
                                     in->device);
      }
    });
    return;
  }
  const ReduceLines lines = rd->single_step();
  kelto::dispatch_real_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!std::is_same_v<T, bool>) {
      using K = sort_key_t<T>;
      if (in->numel <= 0) return;
      kelto::gpu::PoolScratch scratch(in->device, in->numel, key_dtype<K>());
      kelto::gpu::launch_fitted(gpu_median_templates_impl_kernel<T>, lines.count(), static_cast<T*>(in->getRawData()),
                                static_cast<T*>(out->getRawData()), scratch.as<void>(), lines);
    }
  });
}
