#pragma once
// Pure shape arithmetic: element counts, row-major strides, permutations,
// squeeze/unsqueeze shapes, selection shapes and integer lists from text.
#include <cstdint>
#include <string>
#include <vector>

#include "hardware/elementwise/broadcast_geometry.h"

namespace kelto {
namespace utils {

int64_t shape2size(const std::vector<int64_t>& shape);
// Row-major strides; an empty shape gives [1] (defined for rank >= 1).
std::vector<int64_t> shape2stride(const std::vector<int64_t>& shape);
std::vector<int64_t> permute_shape(const std::vector<int64_t>& shape, const std::vector<int32_t>& perm);
// For every position of the permuted tensor, the flat index of its source
// element; the caller owns the array (delete[]).
int32_t* permute_indices(const std::vector<int64_t>& shape, const std::vector<int32_t>& perm);
// The walks of the copies over a row-major source: operand a is the source,
// operand b the dense result, extents in the result's order, merged.
// Result axis i is source axis perm[i].
element::CopyGeometry permute_geometry(const std::vector<int64_t>& shape, const std::vector<int32_t>& perm);
// A source of the result's rank, each extent 1 (repeated, stride 0) or the result's.
element::CopyGeometry expand_geometry(const std::vector<int64_t>& source, const std::vector<int64_t>& result);
// Result axis d is the source axis repeated reps[d] times (both of one rank).
element::CopyGeometry tile_geometry(const std::vector<int64_t>& source, const std::vector<int>& reps);
// The tile whose result has `result`'s extents, each a multiple of the
// source's (a rank-0 result takes the first element).
element::CopyGeometry repeat_geometry(const std::vector<int64_t>& source, const std::vector<int64_t>& result);
std::vector<int64_t> compute_unsqueeze(const std::vector<int64_t>& shape, int32_t axis, bool unused = false);
// Axis -1 names the last axis; axes below -1 are refused.
std::vector<int64_t> compute_squeeze(const std::vector<int64_t>& shape, int32_t axis, bool all);
std::vector<int64_t> compute_squeeze(const std::vector<int64_t>& shape, const std::vector<int32_t>& axes, bool all);
// [first, last] inclusive ranges -> extents.
std::vector<int64_t> indices2shape(const std::vector<std::vector<int64_t>>& ranges);
std::vector<int64_t> indices2shapev2(const std::vector<std::vector<int64_t>>& lists);
// Pieces between separators, empty pieces skipped, each read by std::stoi.
std::vector<int64_t> stringSplit2int(const std::string& text, char separator);

}  // namespace utils
}  // namespace kelto
