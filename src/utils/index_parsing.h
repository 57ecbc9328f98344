#pragma once
// The slicing language: one text per dimension turned into ranges or the
// positions it selects against a shape (listed only where the text lists them).
#include <cstdint>
#include <string>
#include <vector>

namespace kelto {
namespace utils {

// One inclusive [first, last] range per dimension.
std::vector<std::vector<int64_t>> parse_indices(std::vector<std::string> specs, std::vector<int64_t> shape);
// The positions one text selects along one axis: `count` of them, either
// first + k * step (integers and slices, never listed) or the listed ones.
struct AxisSelection {
  int64_t count = 0;
  int64_t first = 0;
  int64_t step = 1;
  std::vector<int64_t> list;  // empty for the arithmetic form

  int64_t at(int64_t k) const;
  int64_t largest() const;
  int64_t smallest() const;
};
// One selection per dimension (steps, descending runs, comma lists), checked
// against the shape.
std::vector<AxisSelection> parse_selection(std::vector<std::string> specs, std::vector<int64_t> shape);
// 1 for a dimension selected by a single integer, else 0.
std::vector<int64_t> just_keep_dims(std::vector<std::string> specs, std::vector<int64_t> shape);

}  // namespace utils
}  // namespace kelto
