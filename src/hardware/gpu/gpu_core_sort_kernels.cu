// Per-group device sorts: a group's keys are gathered into scratch, sorted by
// key with their positions, and the sorted keys, the positions or the
// gradients they route written through the group's offsets. Every sort here
// uses the host sorts' orderings, so NaN (whatever its sign bit) and the two
// zeros land where they land on the host, and the values, positions and
// gradients of one input agree with each other.
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/sequence.h>
#include <thrust/sort.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "hardware/cpu/cpu_sort_order.h"
#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "hardware/gpu/gpu_core_sort_kernels.h"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor_dtype.h"

namespace kelto {
namespace gpu {
namespace {

// Bool keys are ordered by their stored bytes.
template <typename T>
using key_t = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;

template <typename T>
__global__ void gpu_ruduce_assign_kernel(const T* src, T* dst, long long n, const int32_t* offsets, bool gather) {
  const long long i = element_index();
  if (i >= n) return;
  if (gather) {
    dst[i] = offsets == nullptr ? src[i] : src[offsets[i]];
  } else {
    dst[offsets[i]] = src[i];
  }
}

template <typename T>
__global__ void gpu_topk_grad_map_templates_kernel(const T* grad_copy, const int32_t* positions, T* result,
                                                   long long n, const int32_t* offsets) {
  const long long i = element_index();
  if (i < n) result[offsets[positions[i]]] = grad_copy[i];
}

// n elements of `dtype` from the pool of `device`, given back on scope exit.
class Scratch {
 public:
  Scratch(int64_t device, int64_t n, int64_t dtype)
      : device_(device), data_(tensorT::allocateDtypeData(device, std::max<int64_t>(n, 1), dtype)) {}
  ~Scratch() { tensorT::DeallocateDtypeData(device_, data_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  template <typename E>
  E* as() const {
    return static_cast<E*>(data_);
  }

 private:
  int64_t device_;
  void* data_;
};

// A group's offsets in device scratch.
void upload(const Scratch& to, const std::vector<int32_t>& group, int64_t device) {
  HostMem2DevMem(to.as<int32_t>(), group.data(), static_cast<int64_t>(group.size() * sizeof(int32_t)),
                 kelto::gpu_index_of(device));
}

// Sorts the keys of one group (gathered from `values` through `offsets`) and
// leaves in `positions` the in-group position of the element that sorts i-th.
template <typename K, typename P>
void sort_group(const K* values, int64_t n, const int32_t* offsets, K* keys, P* positions, bool descending,
                bool stable, const LaunchGeometry& g) {
  gpu_launch(gpu_ruduce_assign_kernel<K>, g.grid, g.block, values, keys, static_cast<long long>(n), offsets, true);
  thrust::device_ptr<K> k(keys);
  thrust::device_ptr<P> p(positions);
  thrust::sequence(thrust::device, p, p + n, P(0));
  if (stable) {
    thrust::stable_sort_by_key(thrust::device, k, k + n, p, SortBefore<K>{descending});
  } else {
    thrust::sort_by_key(thrust::device, k, k + n, p, SortBefore<K>{descending});
  }
}

template <typename K>
void route_gradients(int64_t dtype, const K* values, const K* grad, K* result, int64_t routed,
                     const std::vector<int32_t>& group, const std::vector<int32_t>& grad_group, int64_t device,
                     bool descending, const LaunchGeometry& g) {
  const int64_t n = static_cast<int64_t>(group.size());
  const int64_t m = static_cast<int64_t>(grad_group.size());
  Scratch keys(device, n, dtype), grad_copy(device, m, dtype);
  Scratch positions(device, n, kInt32), offsets(device, n, kInt32), grad_offsets(device, m, kInt32);
  upload(offsets, group, device);
  upload(grad_offsets, grad_group, device);
  gpu_launch(gpu_ruduce_assign_kernel<K>, g.grid, g.block, grad, grad_copy.as<K>(), static_cast<long long>(m),
             static_cast<const int32_t*>(grad_offsets.as<int32_t>()), true);
  sort_group(values, n, offsets.as<int32_t>(), keys.as<K>(), positions.as<int32_t>(), descending, true, g);
  if (routed > 0) {
    gpu_launch(gpu_topk_grad_map_templates_kernel<K>, g.grid, g.block, static_cast<const K*>(grad_copy.as<K>()),
               static_cast<const int32_t*>(positions.as<int32_t>()), result, static_cast<long long>(routed),
               static_cast<const int32_t*>(offsets.as<int32_t>()));
  }
}

// The host's refusal of a dtype it cannot order (also for an empty result),
// then `body(K{}, geometry)` with the key type of `dtype` unless nothing is
// written.
template <typename Body>
void with_sort_keys(int64_t dtype, int64_t written, Body body) {
  if (dtype < kBool || dtype > kFloat64) throw std::invalid_argument("Invalid data type");
  if (written == 0) return;
  const LaunchGeometry g = fitted_launch(written);
  dispatch_real_dtype(dtype, [&](auto tag) { body(key_t<typename decltype(tag)::type>{}, g); });
}

// Sorts every group of `in` and scatters through the group's offsets either
// the sorted keys (`positions` unset) or the in-group positions they came from.
void sort_each_group(int64_t dtype, const void* in, void* out, const IndexGroups& groups, int64_t device,
                     int64_t written, bool descending, bool stable, bool positions) {
  with_sort_keys(dtype, written, [&](auto key, const LaunchGeometry& g) {
    using K = decltype(key);
    for (const auto& group : groups) {
      const int64_t n = static_cast<int64_t>(group.size());
      if (n == 0) continue;
      Scratch keys(device, n, dtype), order(device, n, kInt64), offsets(device, n, kInt32);
      upload(offsets, group, device);
      const int32_t* to = offsets.as<int32_t>();
      sort_group(static_cast<const K*>(in), n, to, keys.as<K>(), order.as<int64_t>(), descending, stable, g);
      // The sorted keys are the values themselves, so equal ones (+0 and -0,
      // NaNs of either sign) come out in the order the sort gave them.
      if (positions) {
        gpu_launch(gpu_ruduce_assign_kernel<int64_t>, g.grid, g.block, static_cast<const int64_t*>(order.as<int64_t>()),
                   static_cast<int64_t*>(out), static_cast<long long>(n), to, false);
      } else {
        gpu_launch(gpu_ruduce_assign_kernel<K>, g.grid, g.block, static_cast<const K*>(keys.as<K>()),
                   static_cast<K*>(out), static_cast<long long>(n), to, false);
      }
    }
  });
}

}  // namespace

void sort_groups(int64_t dtype, const void* in, void* out, const IndexGroups& groups, int64_t device, int64_t written,
                 bool descending, bool stable) {
  sort_each_group(dtype, in, out, groups, device, written, descending, stable, false);
}

void argsort_groups(int64_t dtype, const void* in, int64_t* out, const IndexGroups& groups, int64_t device,
                    int64_t written, bool descending, bool stable) {
  sort_each_group(dtype, in, out, groups, device, written, descending, stable, true);
}

void sort_grad_groups(int64_t dtype, const void* values, const void* grad, void* result, const IndexGroups& groups,
                      int64_t device, int64_t written, bool descending) {
  with_sort_keys(dtype, written, [&](auto key, const LaunchGeometry& g) {
    using K = decltype(key);
    for (const auto& group : groups) {
      if (group.empty()) continue;
      route_gradients(dtype, static_cast<const K*>(values), static_cast<const K*>(grad), static_cast<K*>(result),
                      static_cast<int64_t>(group.size()), group, group, device, descending, g);
    }
  });
}

void topk_grad_groups(int64_t dtype, const void* values, const void* grad, void* result, int k,
                      const IndexGroups& value_groups, const IndexGroups& grad_groups, int64_t device, int64_t written,
                      bool largest) {
  with_sort_keys(dtype, written, [&](auto key, const LaunchGeometry& g) {
    using K = decltype(key);
    const size_t count = std::min(value_groups.size(), grad_groups.size());
    for (size_t j = 0; j < count; ++j) {
      const auto& group = value_groups[j];
      if (group.empty()) continue;
      // Never more ranks than the group has, nor than its gradient supplies.
      const int64_t routed = std::min<int64_t>({std::max(k, 0), static_cast<int64_t>(group.size()),
                                                static_cast<int64_t>(grad_groups[j].size())});
      route_gradients(dtype, static_cast<const K*>(values), static_cast<const K*>(grad), static_cast<K*>(result),
                      routed, group, grad_groups[j], device, largest, g);
    }
  });
}

}  // namespace gpu
}  // namespace kelto
