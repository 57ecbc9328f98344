#pragma once
// The scan rule of the host maxima and minima, shared with the GPU extrema so
// both devices pick alike: a scan starts from the type's extreme finite value
// and only a strictly better element replaces it. NaN is therefore never
// chosen, ties keep the first element, and a line with no better element
// (all NaN, say) gives the start value at position 0.
#include <limits>
#include <type_traits>

#include "utils/host_device.h"

namespace kelto {

template <typename T, bool kMax>
KELTO_HOST_DEVICE constexpr T extremum_start() {
  if constexpr (std::is_same_v<T, bool>) {
    return !kMax;
  } else if constexpr (kMax) {
    return std::numeric_limits<T>::lowest();
  } else {
    return std::numeric_limits<T>::max();
  }
}

template <typename T, bool kMax>
KELTO_HOST_DEVICE inline bool extremum_beats(T candidate, T best) {
  if constexpr (kMax) {
    return candidate > best;
  } else {
    return candidate < best;
  }
}

}  // namespace kelto
