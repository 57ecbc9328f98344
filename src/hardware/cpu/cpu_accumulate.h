#pragma once
// The per-type addition of accumulating kernels: integers wrap at their
// width, floating types add in their own precision, complex values add part
// by part and bool accumulates as logical or. Shared with the GPU kernels.
#include <type_traits>

#include "tensor/complex_scalar.h"
#include "utils/host_device.h"

namespace kelto {

template <typename T>
KELTO_HOST_DEVICE inline void accumulate_into(T& dst, const T& src) {
  if constexpr (std::is_same_v<T, bool>) {
    dst = dst || src;
  } else if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    dst = static_cast<T>(static_cast<U>(static_cast<U>(dst) + static_cast<U>(src)));
  } else if constexpr (std::is_floating_point_v<T>) {
    dst = dst + src;
  } else {
    dst.real = dst.real + src.real;
    dst.imag = dst.imag + src.imag;
  }
}

}  // namespace kelto
