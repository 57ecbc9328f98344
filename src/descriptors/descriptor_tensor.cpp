/*
 * Translates a selection or a permutation of a tensor into something a kernel can walk. Both
 * selection descriptors parse their ranges into one AxisSelection per axis and hand them to
 * SelectionLayout::build, which reduces them to a base offset, stepped axes and tables of offsets.
 * PermuteDescriptor builds an explicit index map instead. Each build stores the shapes before
 * calling build_indices, which reads them back, and resize only repeats that last stage.
 */
#include "descriptors/descriptor_tensor.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "utils/error.h"
#include "utils/index_parsing.h"
#include "utils/shape_helpers.h"

namespace {

using kelto::utils::AxisSelection;

// A list that steps evenly (and moves) walks as a slice.
bool steps_evenly(const std::vector<int64_t>& list) {
  // A list repeating its first position is turned down, so {2, 2, 2} reaches the table branch of
  // the layout, where repeats clear distinct. Negative steps pass: {5, 3, 1} steps by -2.
  if (list.size() < 2 || list[1] == list[0]) return false;
  for (size_t k = 2; k < list.size(); ++k)
    if (list[k] - list[k - 1] != list[1] - list[0]) return false;
  return true;
}

bool repeats_a_position(std::vector<int64_t> list) {
  std::sort(list.begin(), list.end());
  return std::adjacent_find(list.begin(), list.end()) != list.end();
}

}  // namespace

// Every axis ends up in one of three forms: folded into the base, walked by a step, or looked up
// in a table. distinct stays true only while no axis selects a position twice.
void SelectionLayout::build(const std::vector<int64_t>& shape, const std::vector<AxisSelection>& axes) {
  walk_ = kelto::SelectionWalk{};
  offsets_.clear();
  count = 1;
  distinct = true;
  // The row-major stride of each axis, taken in turn from the element count.
  int64_t stride = 1;
  for (int64_t extent : shape) stride *= extent;
  auto push = [&](int64_t extent, int64_t step, int64_t table) {
    const int last = walk_.axes - 1;
    // A stepped axis that continues the one before it walks as one with it.
    if (table < 0 && last >= 0 && walk_.table[last] < 0 && walk_.step[last] == step * extent) {
      // Selecting all of a {4, 5} tensor first pushes extent 4 with step 5, then extent 5 with
      // step 1. Since 5 = 1 * 5, they merge into extent 20 with step 1.
      walk_.extent[last] *= extent;
      walk_.step[last] = step;
      return;
    }
    // Tested after merging, so the limit applies to walked axes and not to the rank of the tensor.
    if (walk_.axes == kelto::SelectionWalk::kCapacity) {
      kelto::ErrorMsg("a selection of more than " + std::to_string(kelto::SelectionWalk::kCapacity) +
                          " axes is not supported",
                      KELTO_HERE);
    }
    walk_.extent[walk_.axes] = extent;
    walk_.step[walk_.axes] = step;
    walk_.table[walk_.axes] = table;
    ++walk_.axes;
  };
  for (size_t d = 0; d < axes.size(); ++d) {
    const AxisSelection& axis = axes[d];
    // For shape {4, 5, 6} the stride goes from 120 to 30, 6 and 1. The extents must be nonzero;
    // SelDescriptorV2::build_from ensures this by requiring a selected position inside each one.
    stride /= shape[d];
    count *= axis.count;
    if (axis.count == 1) {
      // A single position only shifts the start and uses up no walk axis.
      walk_.base += axis.at(0) * stride;
    } else if (axis.list.empty() || steps_evenly(axis.list)) {
      walk_.base += axis.at(0) * stride;
      // Positions 1, 3, 5 on an axis of stride 6 add 6 to the base and walk with step 12.
      push(axis.count, (axis.at(1) - axis.at(0)) * stride, -1);
    } else {
      if (repeats_a_position(axis.list)) distinct = false;
      const int64_t table = static_cast<int64_t>(offsets_.size());
      // The entries are already multiplied by the stride: positions {0, 2, 3} at stride 6 are
      // stored as 0, 12, 18. All tables share offsets_, and table marks where this one starts. The
      // base is untouched, as the first position is in the table.
      for (int64_t v : axis.list) offsets_.push_back(v * stride);
      push(axis.count, 0, table);
    }
  }
  // The walks always have an innermost axis.
  if (walk_.axes == 0) push(1, 1, -1);
}

kelto::SelectionWalk SelectionLayout::walk_with(const int64_t* offsets) const {
  // Works on a copy, so the stored walk stays independent of the offsets array a caller supplies.
  kelto::SelectionWalk walk = walk_;
  walk.offsets = offsets;
  return walk;
}

namespace {

std::vector<AxisSelection> as_positions(const std::vector<std::vector<int64_t>>& ranges) {
  std::vector<AxisSelection> axes;
  // The bounds are inclusive: {2, 5} becomes 4 positions starting at 2 with step 1.
  for (const auto& r : ranges) axes.push_back(AxisSelection{r[1] - r[0] + 1, r[0], 1, {}});
  return axes;
}

}  // namespace

SelDescriptor::SelDescriptor(const std::vector<std::string>& texts, int device_code)
    : TensorDescriptor(device_code), ranges(texts) {}

SelDescriptor::SelDescriptor(int device_code) : TensorDescriptor(device_code) {}

SelDescriptor::~SelDescriptor() = default;

// The argument is ignored; the layout is rebuilt from the stored shape and index lists.
void SelDescriptor::resize(int) { build_indices(); }

void SelDescriptor::build(std::vector<int64_t> shape) {
  index_lists = kelto::utils::parse_indices(ranges, shape);
  input_shape = shape;
  output_shape = kelto::utils::indices2shape(index_lists);
  build_indices();
}

void SelDescriptor::build_indices() { layout.build(input_shape, as_positions(index_lists)); }

PermuteDescriptor::PermuteDescriptor(const std::vector<int32_t>& permutation, int device_code)
    : SelDescriptor(device_code), dims(permutation) {}

void PermuteDescriptor::resize(int) { build_indices(); }

void PermuteDescriptor::build(std::vector<int64_t> shape) {
  // Checked before any member changes, so a refused shape leaves the descriptor as it was.
  if (kelto::utils::shape2size(shape) > std::numeric_limits<int32_t>::max()) {
    kelto::ErrorMsg("PermuteDescriptor: a map of 32-bit offsets cannot index a tensor of " +
                        std::to_string(kelto::utils::shape2size(shape)) + " elements",
                    KELTO_HERE);
  }
  input_shape = shape;
  output_shape = kelto::utils::permute_shape(shape, dims);
  build_indices();
}

void PermuteDescriptor::build_indices() {
  // Has to come before index_map is overwritten, since the pointer to the previous map is lost
  // then.
  free_memory();
  index_map = kelto::utils::permute_indices(input_shape, dims);
}

SelDescriptorV2::SelDescriptorV2(const std::vector<std::string>& texts, int device_code)
    : TensorDescriptor(device_code), ranges(texts) {}

SelDescriptorV2::SelDescriptorV2(int device_code) : TensorDescriptor(device_code) {}

SelDescriptorV2::~SelDescriptorV2() = default;

void SelDescriptorV2::resize(int) { build_indices(); }

void SelDescriptorV2::build(std::vector<int64_t> shape) {
  std::vector<AxisSelection> parsed = kelto::utils::parse_selection(ranges, shape);
  std::vector<int64_t> dropped = kelto::utils::just_keep_dims(ranges, shape);
  build_from(std::move(parsed), std::move(dropped), std::move(shape));
}

// All checks precede the first move, so a refused selection leaves the previous one intact. They
// matter because the layout turns positions into offsets without looking at the bounds.
void SelDescriptorV2::build_from(std::vector<AxisSelection> selection, std::vector<int64_t> dropped,
                                 std::vector<int64_t> shape) {
  if (selection.size() != shape.size() || dropped.size() != shape.size()) {
    kelto::ErrorMsg("a selection needs one axis selection per axis of the tensor", KELTO_HERE);
  }
  for (size_t d = 0; d < shape.size(); ++d) {
    const AxisSelection& axis = selection[d];
    if (axis.count < 1) kelto::ErrorMsg("a selection selects no element of axis " + std::to_string(d), KELTO_HERE);
    if (axis.smallest() < 0 || axis.largest() >= shape[d]) {
      kelto::ErrorMsg("a selection of axis " + std::to_string(d) + " lies outside its extent " +
                          std::to_string(shape[d]),
                      KELTO_HERE);
    }
  }
  axes = std::move(selection);
  keep_dims = std::move(dropped);
  input_shape = std::move(shape);
  output_shape.clear();
  output_shape.reserve(axes.size());
  // Every axis keeps an entry here, including those with one selected position; keep_dims is
  // stored separately and does not alter this shape.
  for (const AxisSelection& axis : axes) output_shape.push_back(axis.count);
  build_indices();
}

void SelDescriptorV2::build_indices() { layout.build(input_shape, axes); }
