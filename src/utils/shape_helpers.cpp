/*
 * Derives shapes, strides and copy walks from lists of extents, without touching tensor data.
 * Row-major strides from shape2stride underlie both the flat index map and the geometries. A
 * geometry builder prepares extents and source strides in result order, and copy_geometry adds the
 * dense result strides and pushes the axes. The permutation map and the squeeze functions report
 * bad axes through ErrorMsg, while the geometry builders index directly and rely on matching
 * ranks. No state is kept between calls.
 */
#include "utils/shape_helpers.h"

#include <algorithm>

#include "utils/error.h"

namespace kelto {
namespace utils {

int64_t shape2size(const std::vector<int64_t>& shape) {
  // Starting from 1 makes a rank-0 shape count as one element; an extent of 0 makes the product 0.
  int64_t n = 1;
  for (int64_t e : shape) n *= e;
  return n;
}

std::vector<int64_t> shape2stride(const std::vector<int64_t>& shape) {
  std::vector<int64_t> strides(std::max<size_t>(shape.size(), 1), 1);
  // Walks from the last axis back to axis 1, so shape[0] never enters: [2, 3, 4] gives [12, 4, 1].
  // The test reads d before lowering it, so the unsigned counter skips the body at rank 0 and 1.
  for (size_t d = shape.size(); d-- > 1;) strides[d - 1] = strides[d] * shape[d];
  return strides;
}

std::vector<int64_t> permute_shape(const std::vector<int64_t>& shape, const std::vector<int32_t>& perm) {
  if (shape.size() != perm.size()) ErrorMsg("Dimensions do not match", "utils::permute_indices");
  std::vector<int64_t> out;
  out.reserve(perm.size());
  for (int32_t p : perm) {
    // Callers pass a true permutation; an entry outside the axes is refused
    // rather than read out of bounds.
    if (p < 0 || static_cast<size_t>(p) >= shape.size()) ErrorMsg("Dimensions do not match", "utils::permute_indices");
    out.push_back(shape[p]);
  }
  return out;
}

int32_t* permute_indices(const std::vector<int64_t>& shape, const std::vector<int32_t>& perm) {
  const std::vector<int64_t> new_shape = permute_shape(shape, perm);
  const int32_t n = static_cast<int32_t>(shape2size(shape));
  const int32_t m = static_cast<int32_t>(shape2size(new_shape));
  // A repeated axis can pass the range check yet change the count: perm {0, 0} over [2, 3] gives 4
  // elements against 6 and is refused here.
  if (shape.size() != new_shape.size() || n != m) ErrorMsg("Incompatible dimensions", "utils::permute_indices");
  const std::vector<int64_t> old_strides = shape2stride(shape);
  const std::vector<int64_t> new_strides = shape2stride(new_shape);
  int32_t* map = new int32_t[n];
  const size_t rank = perm.size();
  for (int32_t j = 0; j < n; ++j) {
    int32_t pos = 0;
    for (size_t k = 0; k < rank; ++k) {
      const int32_t src_axis = perm[k];
      // Recovers j's coordinate on the source axis and weighs it by the result stride. For shape
      // [2, 3] and perm {1, 0}, j = 4 is row 1, column 1, so pos = 1 * 2 + 1 * 1 = 3 and map[3] =
      // 4; the full map is [0, 3, 1, 4, 2, 5].
      pos += static_cast<int32_t>((j / old_strides[src_axis]) % shape[src_axis]) * static_cast<int32_t>(new_strides[k]);
    }
    map[pos] = j;
  }
  return map;
}

namespace {

// Axes listed outer to inner with the source's stride along each.
element::CopyGeometry copy_geometry(const std::vector<int64_t>& extents, const std::vector<int64_t>& source) {
  element::CopyGeometry g;
  const std::vector<int64_t> result = shape2stride(extents);
  for (size_t d = 0; d < extents.size(); ++d) g.push_axis(extents[d], source[d], result[d], 0);
  return g;
}

}  // namespace

element::CopyGeometry permute_geometry(const std::vector<int64_t>& shape, const std::vector<int32_t>& perm) {
  const std::vector<int64_t> strides = shape2stride(shape);
  std::vector<int64_t> extents, source;
  for (int32_t p : perm) {
    extents.push_back(shape[p]);
    source.push_back(strides[p]);
  }
  return copy_geometry(extents, source);
}

element::CopyGeometry expand_geometry(const std::vector<int64_t>& source, const std::vector<int64_t>& result) {
  const std::vector<int64_t> strides = shape2stride(source);
  std::vector<int64_t> walked;
  // Stride 0 rereads the same element along a broadcast axis: [3, 1] expanded to [3, 4] is walked
  // with strides [1, 0].
  for (size_t d = 0; d < source.size(); ++d) walked.push_back(source[d] == 1 ? 0 : strides[d]);
  return copy_geometry(result, walked);
}

element::CopyGeometry tile_geometry(const std::vector<int64_t>& source, const std::vector<int>& reps) {
  const std::vector<int64_t> strides = shape2stride(source);
  std::vector<int64_t> extents, walked;
  for (size_t d = 0; d < source.size(); ++d) {
    // A source axis becomes two, the repeat outside and the extent inside. Source [2, 3] with reps
    // {2, 1} gives extents [2, 2, 1, 3] and source strides [0, 3, 0, 1].
    extents.insert(extents.end(), {reps[d], source[d]});
    walked.insert(walked.end(), {0, strides[d]});
  }
  return copy_geometry(extents, walked);
}

element::CopyGeometry repeat_geometry(const std::vector<int64_t>& source, const std::vector<int64_t>& result) {
  const std::vector<int64_t> own(source.begin(), source.begin() + std::min(source.size(), result.size()));
  std::vector<int> reps;
  // An extent of 0 gets 0 repeats, which avoids dividing by zero. Source [2, 3] and result [4, 3]
  // give reps {2, 1}.
  for (size_t d = 0; d < own.size(); ++d) reps.push_back(own[d] == 0 ? 0 : static_cast<int>(result[d] / own[d]));
  return tile_geometry(own, reps);
}

std::vector<int64_t> compute_unsqueeze(const std::vector<int64_t>& shape, int32_t axis, bool) {
  // A negative axis wraps to a huge unsigned value, so the single comparison below refuses it too.
  // An axis equal to the rank is allowed and appends: [2, 3] with axis 2 gives [2, 3, 1].
  const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(axis));
  if (wide > shape.size()) {
    ErrorMsg("Number of dimensions exceeded (" + std::to_string(axis) + " >= " + std::to_string(shape.size()) + ")",
             KELTO_HERE);
  }
  std::vector<int64_t> out = shape;
  out.insert(out.begin() + axis, 1);
  return out;
}

namespace {

std::vector<int64_t> squeeze_all(const std::vector<int64_t>& shape) {
  std::vector<int64_t> out;
  for (int64_t e : shape)
    if (e > 1) out.push_back(e);
  return out;
}

void check_squeeze_axis(int32_t axis, size_t rank) {
  // The rank is made signed before subtracting, so rank 0 gives -1: axis 0 is refused there while
  // -1 passes.
  if (axis > static_cast<int64_t>(rank) - 1) {
    ErrorMsg("Number of dimensions exceeded (" + std::to_string(axis) + " >= " + std::to_string(rank) + ")",
             KELTO_HERE);
  }
  if (axis < -1) ErrorMsg("The axis must be greater or equal than zero; ", KELTO_HERE);
}

}  // namespace

// The 1-D pooling gradients squeeze their trailing axis with -1, so -1 names
// the last axis.
static int32_t resolve_last_axis(int32_t axis, size_t rank) { return axis == -1 ? static_cast<int32_t>(rank) - 1 : axis; }

std::vector<int64_t> compute_squeeze(const std::vector<int64_t>& shape, int32_t axis, bool all) {
  if (all) return squeeze_all(shape);
  check_squeeze_axis(axis, shape.size());
  axis = resolve_last_axis(axis, shape.size());
  // Axis -1 of a rank-0 shape is still negative here. An extent above 1 leaves the shape
  // unchanged, whereas the overload taking a list reports an error.
  if (axis < 0 || shape[axis] > 1) return shape;
  std::vector<int64_t> out = shape;
  out.erase(out.begin() + axis);
  return out;
}

std::vector<int64_t> compute_squeeze(const std::vector<int64_t>& shape, const std::vector<int32_t>& axes, bool all) {
  if (all) return squeeze_all(shape);
  // Axes are resolved against the original shape before any is dropped, so positions do not shift
  // and duplicates do no harm: [1, 3, 1] with {0, -1} gives [3].
  std::vector<int32_t> resolved;
  for (int32_t axis : axes) {
    check_squeeze_axis(axis, shape.size());
    resolved.push_back(resolve_last_axis(axis, shape.size()));
  }
  std::vector<int64_t> out;
  for (size_t d = 0; d < shape.size(); ++d) {
    const bool listed = std::find(resolved.begin(), resolved.end(), static_cast<int32_t>(d)) != resolved.end();
    if (!listed) {
      out.push_back(shape[d]);
    } else if (shape[d] != 1) {
      ErrorMsg("The squeeze axis of input must be 1; ", KELTO_HERE);
    }
  }
  return out;
}

std::vector<int64_t> indices2shape(const std::vector<std::vector<int64_t>>& ranges) {
  std::vector<int64_t> out;
  for (const auto& r : ranges) out.push_back(r[1] - r[0] + 1);
  return out;
}

std::vector<int64_t> indices2shapev2(const std::vector<std::vector<int64_t>>& lists) {
  std::vector<int64_t> out;
  for (const auto& l : lists) out.push_back(static_cast<int64_t>(l.size()));
  return out;
}

std::vector<int64_t> stringSplit2int(const std::string& text, char separator) {
  std::vector<int64_t> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    // std::stoi throws on a piece that is not a number or does not fit int, although the result
    // holds int64_t.
    if (end > start) out.push_back(std::stoi(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

}  // namespace utils
}  // namespace kelto
