#pragma once
// The slicing language: one text per dimension turned into ranges or index
// lists against a shape, and the flat index maps of such selections.
#include <cstdint>
#include <string>
#include <vector>

namespace kelto {
namespace utils {

// One inclusive [first, last] range per dimension.
std::vector<std::vector<int64_t>> parse_indices(std::vector<std::string> specs, std::vector<int64_t> shape);
// One explicit index list per dimension (steps, descending runs, comma lists).
std::vector<std::vector<int64_t>> parse_indicesv2(std::vector<std::string> specs, std::vector<int64_t> shape);
// 1 for a dimension selected by a single integer, else 0.
std::vector<int64_t> just_keep_dims(std::vector<std::string> specs, std::vector<int64_t> shape);
// Flat input offset of every selected element, row-major over the selection;
// the caller owns the array (delete[]).
int32_t* ranges2indices(const std::vector<int64_t>& shape, const std::vector<std::vector<int64_t>>& ranges);
int32_t* adv_indexing2indices(const std::vector<int64_t>& shape, const std::vector<std::vector<int64_t>>& lists);

}  // namespace utils
}  // namespace kelto
