// Sorting kernels: every group is gathered into a private copy, ordered by a
// strict weak order and written back, so the input is only read.
#include "hardware/cpu/cpu_sort.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "tensor/dtypes.h"
#include "hardware/cpu/cpu_sort_order.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// Bool elements are ordered by their stored bytes.
template <typename T>
using sort_key_t = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;

// Without `stable`, elements that compare equal may land in any order. Plain numbers don't show
// this, but sorted positions do, since they tell equal values apart.
template <typename It, typename Less>
void sort_range(It first, It last, bool stable, Less less) {
  if (stable) {
    std::stable_sort(first, last, less);
  } else {
    std::sort(first, last, less);
  }
}

template <typename T>
void sort_values(std::vector<T>& v, bool descending, bool stable) {
  if (descending) {
    sort_range(v.begin(), v.end(), stable, kelto::descending_before<T>);
  } else {
    sort_range(v.begin(), v.end(), stable, kelto::ascending_before<T>);
  }
}

// The positions 0..n-1 ordered by the values they point at.
template <typename T>
std::vector<int64_t> sorted_positions(const std::vector<T>& v, bool descending, bool stable) {
  std::vector<int64_t> p(v.size());
  std::iota(p.begin(), p.end(), int64_t{0});
  if (descending) {
    // The comparator looks only at the values and never breaks a tie by position, so equal values
    // keep ascending positions only when `stable` is set.
    sort_range(p.begin(), p.end(), stable, [&](int64_t a, int64_t b) { return kelto::descending_before(v[a], v[b]); });
  } else {
    sort_range(p.begin(), p.end(), stable, [&](int64_t a, int64_t b) { return kelto::ascending_before(v[a], v[b]); });
  }
  return p;
}

// `list` holds flat offsets into `data`; element k of the result comes from list[k], so a rank or
// position found in the copy maps back to the tensor through the same list.
template <typename T>
std::vector<T> gather(const T* data, const std::vector<int32_t>& list) {
  std::vector<T> v(list.size());
  for (size_t k = 0; k < list.size(); ++k) v[k] = data[list[k]];
  return v;
}

// `line` and `function` are only passed on to the error's location text; they don't affect the
// check.
void refuse_empty_group(const std::vector<int32_t>& list, int line, const char* function) {
  if (list.empty()) {
    kelto::ErrorMsg("reduce descriptor get non-valid index", kelto::file_location("src/hardware/cpu/cpu_core", line,
                                                                                  function));
  }
}

}  // namespace

// `out` is written with the element type chosen from `in`, so both must share a dtype.
void cpu_sort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = sort_key_t<typename decltype(tag)::type>;
    const T* src = data_of<T>(in);
    T* dst = data_of<T>(out);
    if (rd == nullptr) {
      std::vector<T> v(src, src + in->numel);
      sort_values(v, descending, stable);
      std::copy(v.begin(), v.end(), dst);
      return;
    }
    for (const auto& list : rd->index_groups) {
      std::vector<T> v = gather(src, list);
      sort_values(v, descending, stable);
      refuse_empty_group(list, 1536, "cpu_reduced_sort_templates_impl_naive");
      // Ranks fill the group's slots in list order: values 9, 2, 5 at list {1, 4, 7} ascending
      // leave 2 at 1, 5 at 4 and 9 at 7.
      for (size_t k = 0; k < list.size(); ++k) dst[list[k]] = v[k];
    }
  });
}

void cpu_argsort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = sort_key_t<typename decltype(tag)::type>;
    const T* src = data_of<T>(in);
    // `out` must hold int64 elements whatever the dtype of `in`.
    int64_t* dst = data_of<int64_t>(out);
    if (rd == nullptr) {
      const std::vector<T> v(src, src + in->numel);
      const std::vector<int64_t> p = sorted_positions(v, descending, stable);
      std::copy(p.begin(), p.end(), dst);
      return;
    }
    for (const auto& list : rd->index_groups) {
      const std::vector<int64_t> p = sorted_positions(gather(src, list), descending, stable);
      refuse_empty_group(list, 1737, "cpu_argsort_templates_impl_naive");
      for (size_t k = 0; k < list.size(); ++k) dst[list[k]] = p[k];
    }
  });
}

// Unlike the sorts above, this needs a non-null `rd`. `descending` and `stable` must match the
// forward sort, or tied values get each other's gradients.
void cpu_sort_grad_templates(Tensor* values, Tensor* grad, Tensor* result, ReduceDescriptor2* rd, bool descending,
                             bool stable) {
  kelto::dispatch_real_or_throw(grad->dtype, [&](auto tag) {
    using T = sort_key_t<typename decltype(tag)::type>;
    const T* v_data = data_of<T>(values);
    const T* g_data = data_of<T>(grad);
    T* r_data = data_of<T>(result);
    for (const auto& list : rd->index_groups) {
      const std::vector<T> g = gather(g_data, list);
      const std::vector<int64_t> p = sorted_positions(gather(v_data, list), descending, stable);
      refuse_empty_group(list, 1860, "cpu_sort_grad_templates_impl_naive");
      // p[j] is where the value of rank j stood before sorting. For values {3, 1, 2} ascending, p
      // is {1, 2, 0}, so g[0] goes to the group's second slot, g[1] to its third and g[2] to its
      // first. This assigns and doesn't add.
      for (size_t j = 0; j < list.size(); ++j) r_data[list[p[j]]] = g[j];
    }
  });
}

// Only chosen positions are written; the rest of `result` keeps its contents, so the caller must
// set them beforehand.
void cpu_topk_grad_templates(Tensor* values, Tensor* grad, Tensor* result, int k, ReduceDescriptor2* rd_values,
                             ReduceDescriptor2* rd_grad, bool largest) {
  kelto::dispatch_real_or_throw(values->dtype, [&](auto tag) {
    using T = sort_key_t<typename decltype(tag)::type>;
    const T* v_data = data_of<T>(values);
    const T* g_data = data_of<T>(grad);
    T* r_data = data_of<T>(result);
    for (size_t i = 0; i < rd_values->index_groups.size(); ++i) {
      const auto& in_list = rd_values->index_groups[i];
      // Groups are paired by number, so `rd_grad` needs at least as many groups as `rd_values`.
      const std::vector<T> g = gather(g_data, rd_grad->index_groups[i]);
      // The stable sort gives ties to the earlier entry of the group.
      const std::vector<int64_t> p = sorted_positions(gather(v_data, in_list), largest, true);
      refuse_empty_group(in_list, 1626, "cpu_topk_grad_templates_impl_naive");
      // A negative k routes nothing, and the shorter list caps the rest: k = 5 with 3 gradients
      // and 4 inputs routes 3.
      const size_t routed = std::min({static_cast<size_t>(std::max(k, 0)), g.size(), in_list.size()});
      for (size_t j = 0; j < routed; ++j) r_data[in_list[p[j]]] = g[j];
    }
  });
}
