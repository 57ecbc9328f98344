/*
 * Both overloads format through one template, so 32-bit and 64-bit vectors print alike.
 */
#include "utils/print_vector.h"

namespace kelto {

namespace {

template <typename T>
std::string print_values(const std::vector<T>& values) {
  if (values.empty()) return "empty vector\n";
  std::string text = "( ";
  for (size_t i = 0; i < values.size(); ++i) {
    // Placed before every value but the first, so {7} gives "( 7 ) ".
    if (i > 0) text += ", ";
    text += std::to_string(values[i]);
  }
  return text + " ) ";
}

}  // namespace

std::string printVector(const std::vector<int64_t>& values) { return print_values(values); }
std::string printVector(const std::vector<int32_t>& values) { return print_values(values); }

}  // namespace kelto
