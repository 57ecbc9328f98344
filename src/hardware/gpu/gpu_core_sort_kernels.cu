// Device sorts of index groups: the offsets of every group are laid end to
// end in device scratch once, the keys of all groups gathered in one launch,
// each group's run of keys sorted in place, and the sorted keys, positions or
// routed gradients scattered in one launch, so the cost follows the elements
// sorted. Every sort here uses the host sorts' orderings, so NaN (whatever
// its sign bit) and the two zeros land where they land on the host, and the
// values, positions and gradients of one input agree with each other.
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

// dst[i] = src[offsets[i]] (gather), or dst[offsets[i]] = src[i] (scatter).
template <typename T>
__global__ void gpu_ruduce_assign_kernel(const T* src, T* dst, long long n, const int32_t* offsets, bool gather) {
  const long long i = element_index();
  if (i >= n) return;
  if (gather) {
    dst[i] = src[offsets[i]];
  } else {
    dst[offsets[i]] = src[i];
  }
}

// result[to[slots[i]]] = grad[from[i]]; without `slots`, slot i itself.
template <typename T>
__global__ void gpu_topk_grad_map_templates_kernel(const T* grad, const int32_t* from, const int32_t* to,
                                                   const int64_t* slots, T* result, long long n) {
  const long long i = element_index();
  if (i < n) result[to[slots == nullptr ? i : slots[i]]] = grad[from[i]];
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

template <typename E>
void upload(const Scratch& to, const std::vector<E>& from, int64_t device) {
  if (from.empty()) return;
  HostMem2DevMem(to.as<E>(), from.data(), static_cast<int64_t>(from.size() * sizeof(E)), kelto::gpu_index_of(device));
}

// Where each group starts among all groups laid end to end; the last entry
// is the total.
std::vector<int64_t> group_starts(const IndexGroups& groups) {
  std::vector<int64_t> starts(groups.size() + 1, 0);
  for (size_t g = 0; g < groups.size(); ++g) starts[g + 1] = starts[g] + static_cast<int64_t>(groups[g].size());
  return starts;
}

// Every group's offsets end to end in device scratch: group g holds the
// slots [starts[g], starts[g + 1]).
struct FlatGroups {
  FlatGroups(const IndexGroups& groups, int64_t device)
      : starts(group_starts(groups)), offsets(device, starts.back(), kInt32) {
    std::vector<int32_t> flat;
    flat.reserve(static_cast<size_t>(starts.back()));
    for (const auto& group : groups) flat.insert(flat.end(), group.begin(), group.end());
    upload(offsets, flat, device);
  }
  int64_t slots() const { return starts.back(); }
  const int32_t* at() const { return offsets.as<int32_t>(); }

  std::vector<int64_t> starts;
  Scratch offsets;
};

// The keys of every group, gathered from `values` into group order.
template <typename K>
void gather_keys(const K* values, const FlatGroups& flat, K* keys) {
  const LaunchGeometry g = fitted_launch(flat.slots());
  gpu_launch(gpu_ruduce_assign_kernel<K>, g.grid, g.block, values, keys, static_cast<long long>(flat.slots()),
             flat.at(), true);
}

// Sorts each group's run of `keys` in place, carrying `carried` along when
// it is set. Runs of one element are sorted already.
template <typename K, typename P>
void sort_runs(const FlatGroups& flat, K* keys, P* carried, bool descending, bool stable) {
  const SortBefore<K> before{descending};
  for (size_t g = 0; g + 1 < flat.starts.size(); ++g) {
    const int64_t first = flat.starts[g], last = flat.starts[g + 1];
    if (last - first < 2) continue;
    thrust::device_ptr<K> k(keys);
    if (carried == nullptr) {
      if (stable) {
        thrust::stable_sort(thrust::device, k + first, k + last, before);
      } else {
        thrust::sort(thrust::device, k + first, k + last, before);
      }
      continue;
    }
    thrust::device_ptr<P> p(carried);
    if (stable) {
      thrust::stable_sort_by_key(thrust::device, k + first, k + last, p + first, before);
    } else {
      thrust::sort_by_key(thrust::device, k + first, k + last, p + first, before);
    }
  }
}

// Each group's in-group positions 0, 1, ...: a group's run of `positions`.
void number_runs(const FlatGroups& flat, int64_t* positions) {
  thrust::device_ptr<int64_t> p(positions);
  for (size_t g = 0; g + 1 < flat.starts.size(); ++g) {
    thrust::sequence(thrust::device, p + flat.starts[g], p + flat.starts[g + 1], int64_t(0));
  }
}

// The tensor offsets of every group's elements in sorted order: sorted_offsets
// at slot starts[g] + i names the element of group g that sorts i-th.
template <typename K>
void sort_offsets(const K* values, const FlatGroups& flat, int64_t device, int64_t dtype, bool descending,
                  const Scratch& sorted_offsets) {
  Scratch keys(device, flat.slots(), dtype);
  gather_keys(values, flat, keys.as<K>());
  DevMem2DevMem(sorted_offsets.as<int32_t>(), flat.at(), flat.slots() * static_cast<int64_t>(sizeof(int32_t)));
  // Gradients always follow a stable order, so equal values keep theirs.
  sort_runs(flat, keys.as<K>(), sorted_offsets.as<int32_t>(), descending, true);
}

// The host's refusal of a dtype it cannot order (also for an empty result),
// then `body(K{})` with the key type of `dtype` unless nothing is written.
template <typename Body>
void with_sort_keys(int64_t dtype, int64_t written, Body body) {
  if (dtype < kBool || dtype > kFloat64) throw std::invalid_argument("Invalid data type");
  if (written == 0) return;
  dispatch_real_dtype(dtype, [&](auto tag) { body(key_t<typename decltype(tag)::type>{}); });
}

// Sorts every group of `in` and scatters through the group's offsets either
// the sorted keys (`positions` unset) or the in-group positions they came from.
void sort_each_group(int64_t dtype, const void* in, void* out, const IndexGroups& groups, int64_t device,
                     int64_t written, bool descending, bool stable, bool positions) {
  with_sort_keys(dtype, written, [&](auto key) {
    using K = decltype(key);
    const FlatGroups flat(groups, device);
    if (flat.slots() == 0) return;
    const long long n = static_cast<long long>(flat.slots());
    const LaunchGeometry g = fitted_launch(flat.slots());
    Scratch keys(device, flat.slots(), dtype);
    gather_keys(static_cast<const K*>(in), flat, keys.as<K>());
    // The sorted keys are the values themselves, so equal ones (+0 and -0,
    // NaNs of either sign) come out in the order the sort gave them.
    if (!positions) {
      sort_runs<K, int64_t>(flat, keys.as<K>(), nullptr, descending, stable);
      gpu_launch(gpu_ruduce_assign_kernel<K>, g.grid, g.block, static_cast<const K*>(keys.as<K>()),
                 static_cast<K*>(out), n, flat.at(), false);
      return;
    }
    Scratch order(device, flat.slots(), kInt64);
    number_runs(flat, order.as<int64_t>());
    sort_runs(flat, keys.as<K>(), order.as<int64_t>(), descending, stable);
    gpu_launch(gpu_ruduce_assign_kernel<int64_t>, g.grid, g.block, static_cast<const int64_t*>(order.as<int64_t>()),
               static_cast<int64_t*>(out), n, flat.at(), false);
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
  with_sort_keys(dtype, written, [&](auto key) {
    using K = decltype(key);
    const FlatGroups flat(groups, device);
    if (flat.slots() == 0) return;
    Scratch sorted(device, flat.slots(), kInt32);
    sort_offsets(static_cast<const K*>(values), flat, device, dtype, descending, sorted);
    // The gradient of the i-th sorted element reaches the element that sorted i-th.
    const LaunchGeometry g = fitted_launch(flat.slots());
    gpu_launch(gpu_topk_grad_map_templates_kernel<K>, g.grid, g.block, static_cast<const K*>(grad), flat.at(),
               static_cast<const int32_t*>(sorted.as<int32_t>()), static_cast<const int64_t*>(nullptr),
               static_cast<K*>(result), static_cast<long long>(flat.slots()));
  });
}

void topk_grad_groups(int64_t dtype, const void* values, const void* grad, void* result, int k,
                      const IndexGroups& value_groups, const IndexGroups& grad_groups, int64_t device, int64_t written,
                      bool largest) {
  with_sort_keys(dtype, written, [&](auto key) {
    using K = decltype(key);
    const FlatGroups flat(value_groups, device);
    if (flat.slots() == 0) return;
    // The first ranks of every group, never more than the group has nor than
    // its gradient supplies: the sorted slot each reaches, and the gradient
    // position it takes.
    std::vector<int64_t> slots;
    std::vector<int32_t> from;
    const size_t count = std::min(value_groups.size(), grad_groups.size());
    for (size_t j = 0; j < count; ++j) {
      const int64_t routed = std::min<int64_t>({std::max(k, 0), static_cast<int64_t>(value_groups[j].size()),
                                                static_cast<int64_t>(grad_groups[j].size())});
      for (int64_t r = 0; r < routed; ++r) {
        slots.push_back(flat.starts[j] + r);
        from.push_back(grad_groups[j][static_cast<size_t>(r)]);
      }
    }
    if (slots.empty()) return;
    Scratch sorted(device, flat.slots(), kInt32);
    sort_offsets(static_cast<const K*>(values), flat, device, dtype, largest, sorted);
    const int64_t n = static_cast<int64_t>(slots.size());
    Scratch slots_on_device(device, n, kInt64), from_on_device(device, n, kInt32);
    upload(slots_on_device, slots, device);
    upload(from_on_device, from, device);
    const LaunchGeometry g = fitted_launch(n);
    gpu_launch(gpu_topk_grad_map_templates_kernel<K>, g.grid, g.block, static_cast<const K*>(grad),
               static_cast<const int32_t*>(from_on_device.as<int32_t>()),
               static_cast<const int32_t*>(sorted.as<int32_t>()),
               static_cast<const int64_t*>(slots_on_device.as<int64_t>()), static_cast<K*>(result),
               static_cast<long long>(n));
  });
}

}  // namespace gpu
}  // namespace kelto
