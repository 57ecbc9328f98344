#pragma once
// The Kronecker layout shared by the host and GPU kernels: output position j
// of rank-aligned operands splits into its coordinates, whose quotient by B's
// extent is A's coordinate and whose remainder is B's.
#include <cstdint>

#include "utils/host_device.h"

namespace kelto {
namespace element {

struct KronOffsets {
  int64_t a, b;
};

KELTO_HOST_DEVICE inline KronOffsets kron_offsets(int64_t j, int rank, const int32_t* out_strides,
                                                  const int64_t* b_shape, const int32_t* a_strides,
                                                  const int32_t* b_strides) {
  KronOffsets o{0, 0};
  int64_t h = j;
  for (int k = 0; k < rank; ++k) {
    const int64_t c = h / out_strides[k];
    o.a += (c / b_shape[k]) * a_strides[k];
    o.b += (c % b_shape[k]) * b_strides[k];
    h %= out_strides[k];
  }
  return o;
}

}  // namespace element
}  // namespace kelto
