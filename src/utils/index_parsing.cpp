#include "utils/index_parsing.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "utils/error.h"
#include "utils/shape_helpers.h"

namespace kelto {
namespace utils {
namespace {

std::string without_blanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// Missing trailing dimensions are taken whole.
void fill_specs(std::vector<std::string>& specs, size_t rank, const std::string& too_many, const std::string& where) {
  if (specs.size() > rank) ErrorMsg(too_many, where);
  while (specs.size() < rank) specs.push_back(":");
}

const char* kTooManyV1 =
    "The number of dimensions of the indices cannot be                greater than the shape of the tensor to match";
const char* kTooManyV2 =
    "The number of dimensions of the indices cannot be greater                 than the shape of the tensor to match";

int32_t wrap_negative(int32_t v, int32_t extent) { return v < 0 ? v + extent : v; }

// The number a piece starts with: the standard conversion, whose "stoi"
// errors pass through. Only a separator of the grammar (',' or ':') may follow
// it; other text after the number ('1e3', '0x10', which would select 1 or 0)
// raises the same invalid-argument error.
int32_t leading_number(const std::string& piece) {
  size_t used = 0;
  const int32_t v = std::stoi(piece, &used);
  if (used != piece.size() && piece[used] != ',' && piece[used] != ':') throw std::invalid_argument("stoi");
  return v;
}

// A number that makes up the whole piece.
int32_t whole_number(const std::string& piece) {
  size_t used = 0;
  const int32_t v = std::stoi(piece, &used);
  if (used != piece.size()) throw std::invalid_argument("stoi");
  return v;
}

// The comma-separated numbers of a list; empty items are skipped.
std::vector<int64_t> whole_numbers(const std::string& s) {
  std::vector<int64_t> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(whole_number(s.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::vector<int64_t> parse_range(const std::string& s, int32_t extent) {
  const size_t colon = s.find(':');
  int32_t first, last;
  if (colon == std::string::npos) {
    first = last = wrap_negative(leading_number(s), extent);
  } else if (s == ":") {
    first = 0;
    last = extent - 1;
  } else if (colon == 0) {
    first = 0;
    last = wrap_negative(leading_number(s.substr(1)) - 1, extent);
  } else if (colon == s.size() - 1) {
    first = wrap_negative(leading_number(s), extent);
    last = extent - 1;
  } else {
    first = wrap_negative(leading_number(s), extent);
    last = wrap_negative(leading_number(s.substr(colon + 1)) - 1, extent);
  }
  return {first, last};
}

// Expands a slice into its index list. A slice whose largest value already
// lies past the extent, or whose smallest lies before the tensor, is not
// expanded: the list keeps only that value, which the bound checks after
// parsing refuse with the same messages (a start of -10^9 would otherwise
// list a billion indices first).
std::vector<int64_t> expand_slice(int32_t start, int32_t stop, int32_t step, bool step_by_direction, int32_t extent) {
  if (start < 0) start += extent;
  if (stop < 0) stop += extent;
  if (start == stop) ErrorMsg("max == min is not valid for Kelto tensor slice.", KELTO_HERE);
  int32_t bound = start < stop ? stop - 1 : stop + 1;
  if (bound == 2147483645 || bound == 2147483647) bound = 0;
  if (step_by_direction) step = start >= bound ? -1 : 1;
  if (step == 0) ErrorMsg("slice step cannot be zero", KELTO_HERE);
  std::vector<int64_t> out;
  if (step > 0) {
    if (start > bound) return out;
    const int64_t largest = start + (static_cast<int64_t>(bound) - start) / step * step;
    if (largest >= extent) return {largest};
    if (start < 0) return {start};
    for (int64_t v = start; v <= bound; v += step) out.push_back(v);
  } else {
    if (start < bound) return out;
    if (start >= extent) return {start};
    const int64_t smallest = start + (static_cast<int64_t>(start) - bound) / -static_cast<int64_t>(step) * step;
    if (smallest < 0) return {smallest};
    for (int64_t v = start; v >= bound; v += step) out.push_back(v);
  }
  return out;
}

std::vector<int64_t> parse_list(const std::string& s, int32_t extent) {
  const size_t colons = static_cast<size_t>(std::count(s.begin(), s.end(), ':'));
  const size_t first_colon = s.find(':');
  if (colons == 0) {
    std::vector<int64_t> values;
    if (s.find(',') == std::string::npos) {
      values.push_back(leading_number(s));
    } else {
      values = whole_numbers(s);
    }
    for (int64_t& v : values)
      if (v < 0) v += extent;
    return values;
  }
  if (s == ":") return expand_slice(0, extent, 1, false, extent);
  if (first_colon == 0) return expand_slice(0, leading_number(s.substr(1)), 1, false, extent);
  if (first_colon == s.size() - 1) return expand_slice(leading_number(s), extent, 1, false, extent);
  if (colons == 1) return expand_slice(leading_number(s), leading_number(s.substr(first_colon + 1)), 1, true, extent);
  if (colons == 2) {
    const size_t second_colon = s.find(':', first_colon + 1);
    return expand_slice(leading_number(s), leading_number(s.substr(first_colon + 1)),
                        leading_number(s.substr(second_colon + 1)), false, extent);
  }
  ErrorMsg("Select string" + s + "not valid.", KELTO_HERE);
}

}  // namespace

std::vector<std::vector<int64_t>> parse_indices(std::vector<std::string> specs, std::vector<int64_t> shape) {
  fill_specs(specs, shape.size(), kTooManyV1, KELTO_HERE);
  std::vector<std::vector<int64_t>> ranges;
  for (size_t d = 0; d < shape.size(); ++d)
    ranges.push_back(parse_range(without_blanks(specs[d]), static_cast<int32_t>(shape[d])));
  for (size_t d = 0; d < shape.size(); ++d) {
    const std::string head = "Invalid indices: '" + specs[d] + "'. ";
    const int64_t first = ranges[d][0], last = ranges[d][1];
    if (first < 0 || last < 0) ErrorMsg(head + "Indices must be greater than zero.", KELTO_HERE);
    if (first > last) ErrorMsg(head + "The last index of the range must be greater or equal than the first.", KELTO_HERE);
    if (last >= static_cast<int32_t>(shape[d]))
      ErrorMsg(head + "The last index of the range must fit in its dimension.", KELTO_HERE);
  }
  return ranges;
}

std::vector<std::vector<int64_t>> parse_indicesv2(std::vector<std::string> specs, std::vector<int64_t> shape) {
  fill_specs(specs, shape.size(), kTooManyV2, KELTO_HERE);
  std::vector<std::vector<int64_t>> lists;
  for (size_t d = 0; d < shape.size(); ++d)
    lists.push_back(parse_list(without_blanks(specs[d]), static_cast<int32_t>(shape[d])));
  for (size_t d = 0; d < shape.size(); ++d) {
    const std::vector<int64_t>& list = lists[d];
    const int32_t extent = static_cast<int32_t>(shape[d]);
    if (list.empty()) ErrorMsg("parse select index: " + specs[d] + " not valid.", KELTO_HERE);
    const int64_t largest = *std::max_element(list.begin(), list.end());
    if (largest >= extent) {
      ErrorMsg("parse select index: " + specs[d] + " exceeds max input index " + std::to_string(largest) + " shape " +
                   std::to_string(extent),
               KELTO_HERE);
    }
    // An index still negative after one wrap would address memory before the
    // tensor.
    const int64_t smallest = *std::min_element(list.begin(), list.end());
    if (smallest < 0) {
      ErrorMsg("parse select index: " + specs[d] + " below min input index " + std::to_string(smallest - extent) +
                   " shape " + std::to_string(extent),
               KELTO_HERE);
    }
  }
  return lists;
}

std::vector<int64_t> just_keep_dims(std::vector<std::string> specs, std::vector<int64_t> shape) {
  fill_specs(specs, shape.size(), kTooManyV2, KELTO_HERE);
  std::vector<int64_t> marks;
  for (const std::string& spec : specs) {
    const std::string s = without_blanks(spec);
    if (s.find(':') == std::string::npos && s.find(',') == std::string::npos) {
      (void)leading_number(s);
      marks.push_back(1);
    } else {
      marks.push_back(0);
    }
  }
  return marks;
}

int32_t* ranges2indices(const std::vector<int64_t>& shape, const std::vector<std::vector<int64_t>>& ranges) {
  const std::vector<int64_t> block = indices2shape(ranges);
  const std::vector<int64_t> block_strides = shape2stride(block);
  const std::vector<int64_t> strides = shape2stride(shape);
  const int32_t count = static_cast<int32_t>(shape2size(block));
  int32_t* map = new int32_t[count];
  for (int32_t j = 0; j < count; ++j) {
    int32_t offset = 0;
    for (size_t k = 0; k < block.size(); ++k) {
      const int32_t c = static_cast<int32_t>((j / block_strides[k]) % block[k] + ranges[k][0]);
      offset += c * static_cast<int32_t>(strides[k]);
    }
    map[j] = offset;
  }
  return map;
}

int32_t* adv_indexing2indices(const std::vector<int64_t>& shape, const std::vector<std::vector<int64_t>>& lists) {
  const std::vector<int64_t> grid = indices2shapev2(lists);
  const std::vector<int64_t> grid_strides = shape2stride(grid);
  const std::vector<int64_t> strides = shape2stride(shape);
  const int32_t count = static_cast<int32_t>(shape2size(grid));
  int32_t* map = new int32_t[count];
  for (int32_t j = 0; j < count; ++j) {
    int32_t offset = 0;
    for (size_t k = 0; k < grid.size(); ++k) {
      const int32_t v = static_cast<int32_t>(lists[k][(j / grid_strides[k]) % grid[k]]);
      offset += v * static_cast<int32_t>(strides[k]);
    }
    map[j] = offset;
  }
  return map;
}

}  // namespace utils
}  // namespace kelto
