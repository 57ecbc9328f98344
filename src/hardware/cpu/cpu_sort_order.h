#pragma once
// The orderings of the host sorts: strict weak orders that place NaN after
// every number (ascending) or before every number (descending), so that a
// sort with NaN in its input still terminates and stays within its buffers.
// Shared with the GPU sorts, so both devices order alike.
#include <type_traits>

#include "utils/host_device.h"

namespace kelto {

template <typename T>
KELTO_HOST_DEVICE inline bool is_nan_element(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return v != v;
  } else {
    return false;
  }
}

// a before b in ascending order (NaN last).
template <typename T>
KELTO_HOST_DEVICE inline bool ascending_before(T a, T b) {
  if (is_nan_element(a)) return false;
  if (is_nan_element(b)) return true;
  return a < b;
}

// a before b in descending order (NaN first).
template <typename T>
KELTO_HOST_DEVICE inline bool descending_before(T a, T b) {
  if (is_nan_element(b)) return false;
  if (is_nan_element(a)) return true;
  return a > b;
}

// Either ordering as a function object, for the sorts that take one.
template <typename T>
struct SortBefore {
  bool descending;
  KELTO_HOST_DEVICE bool operator()(T a, T b) const {
    return descending ? descending_before(a, b) : ascending_before(a, b);
  }
};

}  // namespace kelto
