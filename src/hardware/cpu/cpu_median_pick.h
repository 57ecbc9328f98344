#pragma once
// How a median is picked from a line sorted stably by ascending_before, shared
// by the host and GPU medians so both give the same bytes. The stable sort
// keeps equal elements (the two zeros, NaNs of either sign) in their input
// order, which fixes the one that lands in the middle.
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "hardware/cpu/cpu_sort_order.h"
#include "utils/host_device.h"

namespace kelto {

// The mean of the two middle values of an even count, `lower` sorting first.
// Floats halve each value before adding, so the largest ones do not overflow;
// a NaN among them is the result itself, the first one, since NaN sorts last.
// Integers halve each value, truncating toward zero, before adding: [3, 5]
// gives 3 and [-3, -3] gives -2.
template <typename T>
KELTO_HOST_DEVICE inline T middle_mean(T lower, T upper) {
  if constexpr (std::is_floating_point_v<T>) {
    if (is_nan_element(lower)) return lower;
    if (is_nan_element(upper)) return upper;
    return T(0.5) * upper + T(0.5) * lower;
  } else {
    return static_cast<T>(lower / 2 + upper / 2);
  }
}

// The median of the n > 0 sorted values b[0 .. n-1] (a pointer, or an
// iterator of the host's vectors, bool's among them).
template <typename It, typename T = typename std::iterator_traits<It>::value_type>
KELTO_HOST_DEVICE inline T median_of_sorted(It b, int64_t n) {
  const int64_t m = n / 2;
  return n % 2 == 1 ? T(b[m]) : middle_mean<T>(b[m - 1], b[m]);
}

}  // namespace kelto
