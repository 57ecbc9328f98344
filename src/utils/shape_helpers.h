#pragma once
// Pure shape arithmetic: element counts, row-major strides, permutations,
// squeeze/unsqueeze shapes, selection shapes and integer lists from text.
#include <cstdint>
#include <string>
#include <vector>

namespace kelto {
namespace utils {

int64_t shape2size(const std::vector<int64_t>& shape);
// Row-major strides; an empty shape gives [1] (defined for rank >= 1).
std::vector<int64_t> shape2stride(const std::vector<int64_t>& shape);
std::vector<int64_t> permute_shape(const std::vector<int64_t>& shape, const std::vector<int32_t>& perm);
// For every position of the permuted tensor, the flat index of its source
// element; the caller owns the array (delete[]).
int32_t* permute_indices(const std::vector<int64_t>& shape, const std::vector<int32_t>& perm);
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
