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

// Missing trailing dimensions are taken whole; the caller's place is formatted only for a refusal.
void fill_specs(std::vector<std::string>& specs, size_t rank, const char* too_many, const char* file, int at, const char* in) {
  if (specs.size() > rank) ErrorMsg(too_many, file_location(file, at, in));
  while (specs.size() < rank) specs.push_back(":");
}

const char* kTooManyV1 =
    "The number of dimensions of the indices cannot be                greater than the shape of the tensor to match";
const char* kTooManyV2 =
    "The number of dimensions of the indices cannot be greater                 than the shape of the tensor to match";

int64_t wrap_negative(int64_t v, int64_t extent) { return v < 0 ? v + extent : v; }

// The standard conversion in 64 bits; a text that is no number, or one past
// 64 bits, raises the "stoi" error the grammar has always given.
int64_t read_number(const std::string& piece, size_t* used) {
  try {
    return std::stoll(piece, used);
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi");
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("stoi");
  }
}

// The number a piece starts with. Only a separator of the grammar (',' or
// ':') may follow it; other text after the number ('1e3', '0x10', which would
// select 1 or 0) raises the same invalid-argument error.
int64_t leading_number(const std::string& piece) {
  size_t used = 0;
  const int64_t v = read_number(piece, &used);
  if (used != piece.size() && piece[used] != ',' && piece[used] != ':') throw std::invalid_argument("stoi");
  return v;
}

// A number that makes up the whole piece.
int64_t whole_number(const std::string& piece) {
  size_t used = 0;
  const int64_t v = read_number(piece, &used);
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

std::vector<int64_t> parse_range(const std::string& s, int64_t extent) {
  const size_t colon = s.find(':');
  int64_t first, last;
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

AxisSelection single(int64_t v) { return AxisSelection{1, v, 1, {}}; }

// The positions of a slice, without listing them. A slice whose largest value
// already lies past the extent, or whose smallest lies before the tensor,
// keeps only that value, which the bound checks after parsing refuse with the
// same messages. Stops of 2147483646 and -2147483648 past the extent are the
// open ends some callers spell, read as position 0.
AxisSelection slice_positions(int64_t start, int64_t stop, int64_t step, bool step_by_direction, int64_t extent) {
  if (start < 0) start += extent;
  if (stop < 0) stop += extent;
  if (start == stop) ErrorMsg("max == min is not valid for Kelto tensor slice.", KELTO_HERE);
  int64_t bound = start < stop ? stop - 1 : stop + 1;
  if ((bound == 2147483645 || bound == 2147483647) && bound >= extent) bound = 0;
  if (step_by_direction) step = start >= bound ? -1 : 1;
  if (step == 0) ErrorMsg("slice step cannot be zero", KELTO_HERE);
  if (step > 0) {
    if (start > bound) return AxisSelection{0, start, step, {}};
    const int64_t count = (bound - start) / step + 1;
    const int64_t largest = start + (count - 1) * step;
    if (largest >= extent) return single(largest);
    if (start < 0) return single(start);
    return AxisSelection{count, start, step, {}};
  }
  if (start < bound) return AxisSelection{0, start, step, {}};
  if (start >= extent) return single(start);
  const int64_t count = (start - bound) / -step + 1;
  const int64_t smallest = start + (count - 1) * step;
  if (smallest < 0) return single(smallest);
  return AxisSelection{count, start, step, {}};
}

AxisSelection parse_positions(const std::string& s, int64_t extent) {
  const size_t colons = static_cast<size_t>(std::count(s.begin(), s.end(), ':'));
  const size_t first_colon = s.find(':');
  if (colons == 0) {
    if (s.find(',') == std::string::npos) return single(wrap_negative(leading_number(s), extent));
    std::vector<int64_t> values = whole_numbers(s);
    for (int64_t& v : values) v = wrap_negative(v, extent);
    const int64_t count = static_cast<int64_t>(values.size());
    return AxisSelection{count, count > 0 ? values[0] : 0, 1, std::move(values)};
  }
  if (s == ":") return slice_positions(0, extent, 1, false, extent);
  if (first_colon == 0) return slice_positions(0, leading_number(s.substr(1)), 1, false, extent);
  if (first_colon == s.size() - 1) return slice_positions(leading_number(s), extent, 1, false, extent);
  if (colons == 1) return slice_positions(leading_number(s), leading_number(s.substr(first_colon + 1)), 1, true, extent);
  if (colons == 2) {
    const size_t second_colon = s.find(':', first_colon + 1);
    return slice_positions(leading_number(s), leading_number(s.substr(first_colon + 1)),
                           leading_number(s.substr(second_colon + 1)), false, extent);
  }
  ErrorMsg("Select string" + s + "not valid.", KELTO_HERE);
}

}  // namespace

std::vector<std::vector<int64_t>> parse_indices(std::vector<std::string> specs, std::vector<int64_t> shape) {
  fill_specs(specs, shape.size(), kTooManyV1, __FILE__, __LINE__, __func__);
  std::vector<std::vector<int64_t>> ranges;
  for (size_t d = 0; d < shape.size(); ++d)
    ranges.push_back(parse_range(without_blanks(specs[d]), shape[d]));
  for (size_t d = 0; d < shape.size(); ++d) {
    const std::string head = "Invalid indices: '" + specs[d] + "'. ";
    const int64_t first = ranges[d][0], last = ranges[d][1];
    if (first < 0 || last < 0) ErrorMsg(head + "Indices must be greater than zero.", KELTO_HERE);
    if (first > last) ErrorMsg(head + "The last index of the range must be greater or equal than the first.", KELTO_HERE);
    if (last >= shape[d])
      ErrorMsg(head + "The last index of the range must fit in its dimension.", KELTO_HERE);
  }
  return ranges;
}

int64_t AxisSelection::at(int64_t k) const { return list.empty() ? first + k * step : list[k]; }

int64_t AxisSelection::largest() const {
  if (!list.empty()) return *std::max_element(list.begin(), list.end());
  return step > 0 ? at(count - 1) : first;
}

int64_t AxisSelection::smallest() const {
  if (!list.empty()) return *std::min_element(list.begin(), list.end());
  return step > 0 ? first : at(count - 1);
}

std::vector<AxisSelection> parse_selection(std::vector<std::string> specs, std::vector<int64_t> shape) {
  fill_specs(specs, shape.size(), kTooManyV2, __FILE__, __LINE__, __func__);
  std::vector<AxisSelection> axes;
  for (size_t d = 0; d < shape.size(); ++d) axes.push_back(parse_positions(without_blanks(specs[d]), shape[d]));
  for (size_t d = 0; d < shape.size(); ++d) {
    const AxisSelection& axis = axes[d];
    const int64_t extent = shape[d];
    if (axis.count == 0) ErrorMsg("parse select index: " + specs[d] + " not valid.", KELTO_HERE);
    const int64_t largest = axis.largest();
    if (largest >= extent) {
      ErrorMsg("parse select index: " + specs[d] + " exceeds max input index " + std::to_string(largest) + " shape " +
                   std::to_string(extent),
               KELTO_HERE);
    }
    // An index still negative after one wrap would address memory before the
    // tensor.
    const int64_t smallest = axis.smallest();
    if (smallest < 0) {
      ErrorMsg("parse select index: " + specs[d] + " below min input index " + std::to_string(smallest - extent) +
                   " shape " + std::to_string(extent),
               KELTO_HERE);
    }
  }
  return axes;
}

std::vector<int64_t> just_keep_dims(std::vector<std::string> specs, std::vector<int64_t> shape) {
  fill_specs(specs, shape.size(), kTooManyV2, __FILE__, __LINE__, __func__);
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

}  // namespace utils
}  // namespace kelto
