#include "utils/print_vector.h"

namespace kelto {

std::string printVector(const std::vector<int64_t>& values) {
  if (values.empty()) return "empty vector\n";
  std::string text = "( ";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(values[i]);
  }
  return text + " ) ";
}

}  // namespace kelto
