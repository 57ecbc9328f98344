/*
 * Works out what a reduction over several axes produces and which input elements feed each result.
 * There are two routes: reduce_steps describes the work as strided passes and needs only the
 * shape, while build_indices lists the flat offsets of every group. build_shape serves the first
 * route and clears the groups; build adds them. build_map flattens existing groups into index_map,
 * so it has to follow build or build_indices.
 */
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
  // The count is taken before appending, so new entries are not extended again. From {0}, extent 3
  // and stride 4 give {0, 4, 8}.
  const size_t count = list.size();
  for (size_t k = 0; k < count; ++k) {
    for (int64_t l = 1; l < extent; ++l) list.push_back(list[k] + static_cast<int32_t>(l) * stride);
  }
}

}  // namespace

ReduceDescriptor2::ReduceDescriptor2(const std::vector<int>& axes_in, bool keepdims_in, int device_code)
    : TensorDescriptor(device_code), axes(axes_in), keepdims(keepdims_in) {}

ReduceDescriptor2::~ReduceDescriptor2() = default;

// Shape {2, 3, 4, 5} with axes {0, 2, 3} takes two steps: axes 2 and 3 first, as outer 6, extent
// 20, inner 1, then axis 0 of the remaining {2, 3}, as outer 1, extent 2, inner 3. Sorting and
// removing duplicates lets adjacent axes be found by comparing neighbours.
std::vector<ReduceLines> reduce_steps(const std::vector<int64_t>& shape, std::vector<int> axes) {
  std::sort(axes.begin(), axes.end());
  axes.erase(std::unique(axes.begin(), axes.end()), axes.end());
  if (axes.empty()) return {ReduceLines{shape_numel(shape), 1, 1}};
  std::vector<int64_t> left = shape;
  std::vector<ReduceLines> steps;
  for (size_t last = axes.size(); last-- > 0;) {
    size_t first = last;
    while (first > 0 && axes[first - 1] == axes[first] - 1) --first;
    const int a = axes[first], b = axes[last];
    ReduceLines lines;
    for (int d = 0; d < a; ++d) lines.outer *= left[d];
    for (int d = a; d <= b; ++d) lines.extent *= left[d];
    for (size_t d = b + 1; d < left.size(); ++d) lines.inner *= left[d];
    steps.push_back(lines);
    // Erasing the last run first leaves the axis numbers of the earlier runs valid.
    left.erase(left.begin() + a, left.begin() + b + 1);
    // The loop condition decrements this, so the next run ends at the entry just before this one.
    last = first;
  }
  return steps;
}

ReduceLines ReduceDescriptor2::single_step() const {
  const std::vector<ReduceLines> all = steps();
  if (all.size() != 1) {
    kelto::ErrorMsg("The number of axis size should be 1. But the axis.size() now is " + std::to_string(axes.size()),
                    KELTO_HERE);
  }
  return all[0];
}

int ReduceDescriptor2::build(const std::vector<int64_t>& shape) {
  build_shape(shape);
  build_indices();
  return group_size;
}

int ReduceDescriptor2::build_shape(const std::vector<int64_t>& shape) {
  input_shape = shape;
  const int ndim = static_cast<int>(shape.size());
  if (axes.size() > shape.size()) kelto::ErrorMsg("axis must be lower than tensor dim", KELTO_HERE);
  for (int a : axes) {
    if (a < 0 || a >= ndim) {
      kelto::ErrorMsg("axis " + std::to_string(a - 1) + " should not >= dim = " + std::to_string(ndim - 1), KELTO_HERE);
    }
  }
  compute_output();
  index_groups.clear();
  // No output element (a zero extent kept in the output) has no group.
  const int64_t outputs = shape_numel(output_shape);
  // Shape {2, 3, 4} reduced along axis 1 has 8 outputs, so each group holds 24 / 8 = 3 elements.
  group_size = outputs == 0 ? 0 : static_cast<int32_t>(shape_numel(input_shape) / outputs);
  return group_size;
}

void ReduceDescriptor2::compute_output() {
  const int ndim = static_cast<int>(input_shape.size());
  output_shape.clear();
  if (keepdims) {
    for (int d = 0; d < ndim; ++d) output_shape.push_back(is_listed(axes, d) ? 1 : input_shape[d]);
  } else if (ndim == 1 && !axes.empty()) {
    // A reduced vector keeps one axis of extent 1. Reducing all axes of a higher rank leaves an
    // empty shape instead, which shape_numel counts as one element.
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
  // The groups list positions as 32-bit indices (so do the GPU index maps):
  // refuse a tensor they cannot address before any kernel writes. The strided
  // reductions, which need no groups, take any size.
  if (shape_numel(input_shape) > INT32_MAX) {
    kelto::ErrorMsg("Reductions along axes address at most 2^31 - 1 elements, got " +
                        std::to_string(shape_numel(input_shape)),
                    KELTO_HERE);
  }
  const int ndim = static_cast<int>(input_shape.size());
  std::vector<int32_t> strides(ndim, 1);
  // Row-major strides: shape {2, 3, 4} gives {12, 4, 1}.
  for (int d = ndim - 2; d >= 0; --d) strides[d] = strides[d + 1] * static_cast<int32_t>(input_shape[d + 1]);

  // A base is the offset of a group's element with every reduced axis at 0, so the kept axes alone
  // generate the bases.
  std::vector<int32_t> bases{0};
  for (int d = 0; d < ndim; ++d) {
    if (!is_listed(axes, d)) extend_along(bases, input_shape[d], strides[d]);
  }
  // Extending axis by axis yields {0, 12, 1, 2, 3, 13, ...} for that shape reduced along axis 1.
  // Sorting restores row-major order, so group g belongs to output element g.
  std::sort(bases.begin(), bases.end());

  index_groups.clear();
  index_groups.reserve(bases.size());
  for (int32_t base : bases) {
    // Continuing the example, base 1 grows into the group {1, 5, 9}.
    std::vector<int32_t> group{base};
    for (int d = 0; d < ndim; ++d) {
      if (is_listed(axes, d)) extend_along(group, input_shape[d], strides[d]);
    }
    index_groups.push_back(std::move(group));
  }
}

// For the groups {0, 4, 8}, {1, 5, 9} and so on, by_groups writes 0, 4, 8, 1, 5, 9; the other form
// stores 0 at offsets 0, 4 and 8 and 1 at offsets 1, 5 and 9.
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
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(total / std::max<int32_t>(1, groups))) \
    num_threads(kelto::engine_threads_for(total))
  // An offset lies in a single group, so the threads write disjoint entries.
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t offset : index_groups[g]) index_map[offset] = g;
  }
}

void ReduceDescriptor2::resize(int n) {
  free_memory();
  if (!input_shape.empty()) input_shape[0] = n;
  if (!output_shape.empty()) output_shape[0] = n;
  // This recomputes the output shape and the groups but not index_map; a caller that uses the map
  // has to call build_map again.
  build(input_shape);
}
