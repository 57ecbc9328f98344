#include "descriptors/descriptor_reduce.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "utils/error.h"
#include "utils/engine_threads.h"

namespace {

int64_t shape_numel(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (int64_t extent : shape) n *= extent;
  return n;
}

bool is_listed(const std::vector<int>& axes, int d) { return std::find(axes.begin(), axes.end(), d) != axes.end(); }

// Appends, for every entry already in `list`, its steps 1 .. extent-1 along one axis.
void extend_along(std::vector<int32_t>& list, int64_t extent, int32_t stride) {
  const size_t count = list.size();
  for (size_t k = 0; k < count; ++k) {
    for (int64_t l = 1; l < extent; ++l) list.push_back(list[k] + static_cast<int32_t>(l) * stride);
  }
}

}  // namespace

ReduceDescriptor2::ReduceDescriptor2(const std::vector<int>& axes_in, bool keepdims_in, int device_code)
    : TensorDescriptor(device_code), axes(axes_in), keepdims(keepdims_in) {}

ReduceDescriptor2::~ReduceDescriptor2() = default;

int ReduceDescriptor2::build(const std::vector<int64_t>& shape) {
  input_shape = shape;
  const int ndim = static_cast<int>(shape.size());
  if (axes.size() > shape.size()) kelto::ErrorMsg("axis must be lower than tensor dim", KELTO_HERE);
  for (int a : axes) {
    if (a < 0 || a >= ndim) {
      kelto::ErrorMsg("axis " + std::to_string(a - 1) + " should not >= dim = " + std::to_string(ndim - 1), KELTO_HERE);
    }
  }
  // The groups list positions as 32-bit indices (so do the GPU index maps):
  // refuse a tensor they cannot address before any kernel writes.
  if (shape_numel(shape) > INT32_MAX) {
    kelto::ErrorMsg("Reductions along axes address at most 2^31 - 1 elements, got " +
                        std::to_string(shape_numel(shape)),
                    KELTO_HERE);
  }
  compute_output();
  build_indices();
  group_size = static_cast<int32_t>(shape_numel(input_shape) / shape_numel(output_shape));
  return group_size;
}

void ReduceDescriptor2::compute_output() {
  const int ndim = static_cast<int>(input_shape.size());
  output_shape.clear();
  if (keepdims) {
    for (int d = 0; d < ndim; ++d) output_shape.push_back(is_listed(axes, d) ? 1 : input_shape[d]);
  } else if (ndim == 1 && !axes.empty()) {
    output_shape = {1};
  } else {
    // An empty axis list reduces nothing: the result keeps the input's shape
    // (also for one dimension, so there is one output element per group).
    for (int d = 0; d < ndim; ++d) {
      if (!is_listed(axes, d)) output_shape.push_back(input_shape[d]);
    }
  }
}

void ReduceDescriptor2::build_indices() {
  const int ndim = static_cast<int>(input_shape.size());
  std::vector<int32_t> strides(ndim, 1);
  for (int d = ndim - 2; d >= 0; --d) strides[d] = strides[d + 1] * static_cast<int32_t>(input_shape[d + 1]);

  std::vector<int32_t> bases{0};
  for (int d = 0; d < ndim; ++d) {
    if (!is_listed(axes, d)) extend_along(bases, input_shape[d], strides[d]);
  }
  std::sort(bases.begin(), bases.end());

  index_groups.clear();
  index_groups.reserve(bases.size());
  for (int32_t base : bases) {
    std::vector<int32_t> group{base};
    for (int d = 0; d < ndim; ++d) {
      if (is_listed(axes, d)) extend_along(group, input_shape[d], strides[d]);
    }
    index_groups.push_back(std::move(group));
  }
}

void ReduceDescriptor2::build_map(bool by_groups) {
  free_memory();
  const int64_t total = shape_numel(input_shape);
  index_map = new int32_t[total];
  const int32_t groups = static_cast<int32_t>(index_groups.size());
  if (by_groups) {
    int64_t at = 0;
    for (const auto& group : index_groups) {
      for (int32_t offset : group) index_map[at++] = offset;
    }
    return;
  }
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t offset : index_groups[g]) index_map[offset] = g;
  }
}

void ReduceDescriptor2::resize(int n) {
  free_memory();
  if (!input_shape.empty()) input_shape[0] = n;
  if (!output_shape.empty()) output_shape[0] = n;
  build(input_shape);
}
