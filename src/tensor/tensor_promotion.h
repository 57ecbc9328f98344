#pragma once
// The dtype promotion tables: tensor with tensor, true division, and tensor
// with scalar. Codes 0..9 are the element types; 10 means no type, and any
// lookup with a 10 gives 10. The tables are shared by the host and GPU code.
#include <cstdint>
#include <type_traits>

#include "tensor/complex_scalar.h"

#include "utils/host_device.h"

namespace tensorT {

namespace detail {

// b u8 i8 i16 i32 i64 f32 f64 c64 c128, then the no-type row and column.
constexpr int32_t kB = 0, kU8 = 1, kI8 = 2, kI16 = 3, kI32 = 4, kI64 = 5, kF32 = 6, kF64 = 7, kC64 = 8, kC128 = 9;

constexpr int32_t kTensorTable[11][11] = {
    {kB, kU8, kI8, kI16, kI32, kI64, kF32, kF64, kC64, kC128, 0},
    {kU8, kU8, kI16, kI16, kI32, kI64, kF32, kF64, kC64, kC128, 0},
    {kI8, kI16, kI8, kI16, kI32, kI64, kF32, kF64, kC64, kC128, 0},
    {kI16, kI16, kI16, kI16, kI32, kI64, kF32, kF64, kC64, kC128, 0},
    {kI32, kI32, kI32, kI32, kI32, kI64, kF32, kF64, kC64, kC128, 0},
    {kI64, kI64, kI64, kI64, kI64, kI64, kF32, kF64, kC64, kC128, 0},
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF64, kF64, kF64, kF64, kF64, kF64, kF64, kF64, kC128, kC128, 0},
    {kC64, kC64, kC64, kC64, kC64, kC64, kC64, kC128, kC64, kC128, 0},
    {kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// True division: the tensor-with-tensor entry promoted once more with float32,
// so bool and integer quotients are computed in float32.
constexpr int32_t kDivideTable[11][11] = {
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF64, kF64, kF64, kF64, kF64, kF64, kF64, kF64, kC128, kC128, 0},
    {kC64, kC64, kC64, kC64, kC64, kC64, kC64, kC128, kC64, kC128, 0},
    {kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Row: the tensor's dtype; column: the scalar's static type. Not symmetric: an
// integer tensor keeps its type with any bool or integer scalar.
constexpr int32_t kScalarTable[11][11] = {
    {kB, kU8, kI64, kI64, kI64, kI64, kF32, kF64, kC64, kC128, 0},
    {kU8, kU8, kU8, kU8, kU8, kU8, kF32, kF64, kC64, kC128, 0},
    {kI8, kI8, kI8, kI8, kI8, kI8, kF32, kF64, kC64, kC128, 0},
    {kI16, kI16, kI16, kI16, kI16, kI16, kF32, kF64, kC64, kC128, 0},
    {kI32, kI32, kI32, kI32, kI32, kI32, kF32, kF64, kC64, kC128, 0},
    {kI64, kI64, kI64, kI64, kI64, kI64, kF32, kF64, kC64, kC128, 0},
    {kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF64, kC64, kC128, 0},
    {kF64, kF64, kF64, kF64, kF64, kF64, kF64, kF64, kC64, kC128, 0},
    {kC64, kC64, kC64, kC64, kC64, kC64, kC64, kC64, kC64, kC128, 0},
    {kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, kC128, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

KELTO_HOST_DEVICE constexpr bool is_type_code(int64_t code) { return code >= 0 && code <= 9; }

}  // namespace detail

constexpr int64_t kNoType = 10;

// Tensor with tensor, or tensor (a) with a scalar of static type b.
KELTO_HOST_DEVICE constexpr int64_t promoteTypes(int64_t a, int64_t b, bool b_is_scalar = false) {
  if (!detail::is_type_code(a) || !detail::is_type_code(b)) return kNoType;
  return b_is_scalar ? detail::kScalarTable[a][b] : detail::kTensorTable[a][b];
}

// The result type of true division of a dividend of type a by a divisor of type b.
KELTO_HOST_DEVICE constexpr int64_t DivideTypes(int64_t a, int64_t b) {
  if (!detail::is_type_code(a) || !detail::is_type_code(b)) return kNoType;
  return detail::kDivideTable[a][b];
}

// The dtype code of a scalar's static type (never of its value).
template <typename S>
constexpr int64_t scalar_dtype() {
  if constexpr (std::is_same_v<S, bool>) return 0;
  else if constexpr (std::is_same_v<S, uint8_t>) return 1;
  else if constexpr (std::is_same_v<S, int8_t>) return 2;
  else if constexpr (std::is_same_v<S, int16_t>) return 3;
  else if constexpr (std::is_same_v<S, int32_t>) return 4;
  else if constexpr (std::is_same_v<S, int64_t>) return 5;
  else if constexpr (std::is_same_v<S, float>) return 6;
  else if constexpr (std::is_same_v<S, double>) return 7;
  else if constexpr (std::is_same_v<S, complex_scalar::complex<float>>) return 8;
  else return 9;
}

}  // namespace tensorT
