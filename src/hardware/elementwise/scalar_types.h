#pragma once
// The ten scalar types of the tensor-with-scalar operations, for their
// explicit instantiations: M is applied to each.
#include <cstdint>

#include "tensor/complex_scalar.h"

#define KELTO_FOR_EACH_SCALAR_TYPE(M) \
  M(bool)                             \
  M(uint8_t)                          \
  M(int8_t)                           \
  M(int16_t)                          \
  M(int32_t)                          \
  M(int64_t)                          \
  M(float)                            \
  M(double)                           \
  M(complex_scalar::complex<float>)   \
  M(complex_scalar::complex<double>)
