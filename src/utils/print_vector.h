#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kelto {

// "( 2, 3 ) " for {2, 3}; "empty vector\n" for an empty vector.
std::string printVector(const std::vector<int64_t>& values);
std::string printVector(const std::vector<int32_t>& values);

}  // namespace kelto
