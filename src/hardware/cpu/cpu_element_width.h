#pragma once
// Copies move elements at their width, bit for bit (a bool byte is copied as
// it stands), so one instance per width serves the ten element types.
#include <cstdint>
#include <stdexcept>

#include "tensor/dtypes.h"

namespace kelto {
namespace cpu {

struct bytes16 {
  uint64_t lo, hi;
};

template <typename F>
void dispatch_width_or_throw(int64_t dtype, F&& f) {
  switch (kelto::dtype_size(dtype)) {
    case 1: f(kelto::type_tag<uint8_t>{}); break;
    case 2: f(kelto::type_tag<uint16_t>{}); break;
    case 4: f(kelto::type_tag<uint32_t>{}); break;
    case 8: f(kelto::type_tag<uint64_t>{}); break;
    case 16: f(kelto::type_tag<bytes16>{}); break;
    default: throw std::invalid_argument("Invalid data type");
  }
}

}  // namespace cpu
}  // namespace kelto
