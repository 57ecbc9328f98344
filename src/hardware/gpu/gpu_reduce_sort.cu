// GPU sort of a whole tensor or of every group of a reduction descriptor. The
// values travel as order-preserving keys (gpu_reduce_sort_keys.cuh) through
// the platform's key-only sort; groups are gathered into scratch memory,
// sorted and scattered back one after another.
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

using kelto::gpu::PoolScratch;
using kelto::gpu::sort_key_t;

// gather: keys[i] = key of src[offsets[i]]; scatter: dst[offsets[i]] = value of keys[i].
template <typename T>
__global__ void gpu_sort_in_axis_kernel(T* values, sort_key_t<T>* keys, int64_t n, int* offsets, bool gather) {
  const uint64_t i = kelto::gpu::thread_index();
  if (static_cast<int64_t>(i) >= n) return;
  if (gather) {
    keys[i] = kelto::gpu::to_sort_key(values[static_cast<int64_t>(offsets[i])]);
  } else {
    values[static_cast<int64_t>(offsets[i])] = kelto::gpu::from_sort_key<T>(keys[i]);
  }
}

template <typename K>
void sort_keys(K* keys, int64_t n, bool descending, bool stable) {
  auto first = thrust::device_pointer_cast(keys);
  // Keys only: a stable and a plain sort give the same sequence.
  if (descending) {
    stable ? thrust::stable_sort(thrust::device, first, first + n, thrust::greater<K>())
           : thrust::sort(thrust::device, first, first + n, thrust::greater<K>());
  } else {
    stable ? thrust::stable_sort(thrust::device, first, first + n, thrust::less<K>())
           : thrust::sort(thrust::device, first, first + n, thrust::less<K>());
  }
}

template <typename K>
constexpr int64_t key_dtype() {
  return sizeof(K) == 8 ? kelto::kInt64 : kelto::kInt32;
}

}  // namespace

template <typename T>
void gpu_sort_all_templates_all(T* in, T* out, int64_t n, int device, bool descending, bool stable) {
  using K = sort_key_t<T>;
  if (n <= 0) return;
  PoolScratch keys(device, n, key_dtype<K>());
  auto src = thrust::device_pointer_cast(in);
  auto key_first = thrust::device_pointer_cast(keys.as<K>());
  thrust::transform(thrust::device, src, src + n, key_first, kelto::gpu::ToSortKey<T>());
  sort_keys(keys.as<K>(), n, descending, stable);
  thrust::transform(thrust::device, key_first, key_first + n, thrust::device_pointer_cast(out),
                    kelto::gpu::FromSortKey<T>());
}

template <typename T>
void gpu_sort_templates_impl(T* in, T* out, ReduceDescriptor2* rd, int device, bool descending, bool stable, dim3 grid,
                             dim3 block) {
  using K = sort_key_t<T>;
  for (const auto& group : rd->index_groups) {
    const int64_t m = static_cast<int64_t>(group.size());
    if (m == 0) continue;
    PoolScratch offsets(device, m, kelto::kInt32);
    PoolScratch keys(device, m, key_dtype<K>());
    cudaMemcpy(offsets.as<int>(), group.data(), sizeof(int32_t) * m, cudaMemcpyHostToDevice);
    kelto::gpu::gpu_launch(gpu_sort_in_axis_kernel<T>, grid, block, in, keys.as<K>(), m, offsets.as<int>(), true);
    sort_keys(keys.as<K>(), m, descending, stable);
    kelto::gpu::gpu_launch(gpu_sort_in_axis_kernel<T>, grid, block, out, keys.as<K>(), m, offsets.as<int>(), false);
  }
}

void gpu_sort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable) {
  cudaSetDevice(in->gpu_index);
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* src = static_cast<T*>(in->getRawData());
    T* dst = static_cast<T*>(out->getRawData());
    if (rd == nullptr) return gpu_sort_all_templates_all<T>(src, dst, in->numel, in->device, descending, stable);
    if (out->numel <= 0) return;
    const kelto::gpu::LaunchGeometry g = kelto::gpu::fitted_launch(out->numel);
    gpu_sort_templates_impl<T>(src, dst, rd, in->device, descending, stable, g.grid, g.block);
  });
}
