#include "hardware/cpu/cpu_select.h"

#include <cstring>
#include <stdexcept>

#include "descriptors/descriptor_tensor.h"
#include "hardware/cpu/cpu_accumulate.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/engine_threads.h"

namespace {

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// Gathers: dst[j] = src[map[j]] for j < n.
template <typename T>
void gather_by_map(const T* src, T* dst, const int32_t* map, int64_t n) {
  for (int64_t j = 0; j < n; ++j) dst[j] = src[map[j]];
}

template <typename T>
void scatter_by_map(T* dst, const T* src, const int32_t* map, int64_t n) {
  for (int64_t j = 0; j < n; ++j) dst[map[j]] = src[j];
}

void gather_through(Tensor* full, Tensor* selection, const int32_t* map) {
  kelto::dispatch_dtype_or_throw(full->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gather_by_map(data_of<T>(full), data_of<T>(selection), map, selection->Size());
  });
}

}  // namespace

void cpu_select_templates(Tensor* source, Tensor* output, SelDescriptor* desc) {
  gather_through(source, output, desc->index_map);
}

void cpu_selectV2_templates(Tensor* source, Tensor* output, SelDescriptorV2* desc) {
  gather_through(source, output, desc->index_map);
}

void cpu_set_selectv2_grad_templates(Tensor* full_grad, Tensor* value_grad, SelDescriptorV2* desc) {
  gather_through(full_grad, value_grad, desc->index_map);
}

void cpu_selectV2_bp_templates(Tensor* out_grad, Tensor* full_grad, SelDescriptorV2* desc) {
  kelto::dispatch_dtype_or_throw(out_grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(out_grad);
    T* full = data_of<T>(full_grad);
    const int64_t n = out_grad->Size();
    for (int64_t j = 0; j < n; ++j) kelto::accumulate_into(full[desc->index_map[j]], g[j]);
  });
}

void cpu_set_selectv2_templates(Tensor* destination, Tensor* values, SelDescriptorV2* desc) {
  kelto::dispatch_dtype_or_throw(destination->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    scatter_by_map(data_of<T>(destination), data_of<T>(values), desc->index_map, values->Size());
  });
}

void cpu_set_select_templates(Tensor* destination, Tensor* values, SelDescriptor* desc) {
  if (destination->dtype > kelto::kFloat64) throw std::invalid_argument("Invalid data type");
  kelto::dispatch_dtype_or_throw(destination->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    scatter_by_map(data_of<T>(destination), data_of<T>(values), desc->index_map, values->Size());
  });
}

void cpu_set_elementwise(Tensor* destination, int64_t position, Tensor* source, int64_t source_position) {
  const size_t width = kelto::dtype_size(destination->dtype);
  if (width == 0) throw std::invalid_argument("Invalid data type");
  std::memcpy(static_cast<char*>(destination->getRawData()) + position * width,
              static_cast<const char*>(source->getRawData()) + source_position * width, width);
}

void cpu_bool_set_indexing(Tensor* destination, Tensor* mask, Tensor* values) {
  const uint8_t* m = static_cast<const uint8_t*>(mask->getRawData());
  int64_t count = 0;
  for (int64_t k = 0; k < mask->Size(); ++k) count += m[k] != 0;
  if (values->Size() == 1) {
    for (int64_t k = 0; k < destination->Size(); ++k)
      if (m[k] != 0) cpu_set_elementwise(destination, k, values, 0);
    return;
  }
  if (count != values->Size()) {
    kelto::ErrorMsg("Size Not Matching!!Please Check dim or shape",
                    kelto::file_location("src/hardware/cpu/cpu_core", __LINE__, "cpu_bool_set_indexing"));
  }
  int64_t cursor = 0;
  for (int64_t k = 0; k < mask->Size(); ++k)
    if (m[k] != 0) cpu_set_elementwise(destination, k, values, cursor++);
}

namespace {

// [start, end) over the team, each position weighing `row` elements.
template <typename F>
void for_each_position(int start, int end, int64_t row, F&& body) {
  const int32_t positions = end - start;
  if (positions <= 0) return;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(row)) num_threads(kelto::engine_threads_for(positions * row))
  for (int32_t p = 0; p < positions; ++p) body(start + p);
}

}  // namespace

void cpu_select_index_templates(Tensor* table, Tensor* out, std::vector<int64_t> idx, int start, int end, bool skip) {
  const int64_t r = table->Size() / table->shape[0];
  kelto::dispatch_dtype_or_throw(table->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = data_of<T>(table);
    T* dst = data_of<T>(out);
    for_each_position(start, end, r, [&](int j) {
      T* row = dst + static_cast<int64_t>(j - start) * r;
      const int64_t t = idx[j];
      if (skip && t == 0) {
        for (int64_t e = 0; e < r; ++e) row[e] = T{};
      } else {
        for (int64_t e = 0; e < r; ++e) row[e] = src[t * r + e];
      }
    });
  });
}

void cpu_select_index_grad_templates(Tensor* out_grad, Tensor* table_grad, std::vector<int64_t> idx, int start,
                                     int end, int accumulate, bool skip) {
  if (!kelto::valid_dtype(out_grad->dtype)) throw std::invalid_argument("Invalid data type");
  const int64_t r = out_grad->Size() / out_grad->shape[0];
  kelto::dispatch_dtype_or_throw(out_grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(out_grad);
    T* table = data_of<T>(table_grad);
    // Positions naming one row add into it, so the pass runs in position
    // order on one thread: no contribution is lost.
    for (int j = start; j < end; ++j) {
      const int64_t t = idx[j];
      T* row = table + t * r;
      const T* src = g + static_cast<int64_t>(j - start) * r;
      if (skip && t == 0) {
        for (int64_t e = 0; e < r; ++e) row[e] = T{};
      } else if (accumulate != 0) {
        for (int64_t e = 0; e < r; ++e) kelto::accumulate_into(row[e], src[e]);
      } else {
        for (int64_t e = 0; e < r; ++e) row[e] = src[e];
      }
    }
  });
}
