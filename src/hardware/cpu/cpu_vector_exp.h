#pragma once
// The host's float32 exponential over a dense run of elements, sixteen lanes
// at a time where the processor allows; every element equals the C library's
// `::expf` of it, bit for bit, so the host keeps giving what the (emulated)
// GPU gives. `out` may be `in`.
#include <cstdint>

namespace kelto {
namespace cpu {

void exp_floats(const float* in, float* out, int64_t count);

}  // namespace cpu
}  // namespace kelto
