#pragma once
// Second operands for the GPU core differential rows: host-built tensors
// placed on the device of the row's input, so both sides of a row see the
// same values.
#include <memory>
#include <vector>

#include "gpu_differential.h"

namespace gpu_core_test {

using gpu_differential::C128;
using Owned = std::unique_ptr<Tensor>;

// `host` itself on the host, else a copy on like's device.
inline Owned on_device_of(Tensor* like, Tensor* host) {
  if (like->isCPU()) return Owned(host->clone());
  return Owned(host->GPU(like->device));
}

// The edge values rotated by `shift`, of `dtype` and `shape`, on like's device.
inline Owned operand_of_shape(Tensor* like, const std::vector<int64_t>& shape, int64_t dtype, int shift) {
  const auto& values = gpu_differential::edge_values();
  Tensor source(shape, kelto::kComplex128);
  auto* data = static_cast<C128*>(source.getRawData());
  const size_t count = values.size();
  for (int64_t i = 0; i < source.numel; ++i)
    data[i] = C128(values[(i + shift) % count], values[(i + shift + 5) % count]);
  Owned typed(source.astype(dtype));
  return on_device_of(like, typed.get());
}

// As operand_of_shape, shaped like `like`.
inline Owned shifted_operand(Tensor* like, int64_t dtype, int shift) {
  return operand_of_shape(like, like->shape, dtype, shift);
}

// A copy of `t` with the shape `shape` (same element count).
inline Owned reshaped(Tensor* t, const std::vector<int64_t>& shape) {
  Owned copy(t->clone());
  copy->reshape_(shape);
  return copy;
}

// A bool tensor shaped like `like`, set where i % period is below `set`.
inline Owned pattern_mask(Tensor* like, int period, int set) {
  Tensor mask(like->shape, kelto::kBool);
  auto* bytes = static_cast<uint8_t*>(mask.getRawData());
  for (int64_t i = 0; i < mask.numel; ++i) bytes[i] = (i % period) < set ? 1 : 0;
  return on_device_of(like, &mask);
}

// A host tensor of int32 or int64 values, on like's device.
template <typename I>
Owned index_tensor(Tensor* like, const std::vector<int64_t>& shape, const std::vector<I>& values) {
  Tensor index(shape, sizeof(I) == 4 ? kelto::kInt32 : kelto::kInt64);
  std::copy(values.begin(), values.end(), static_cast<I*>(index.getRawData()));
  return on_device_of(like, &index);
}

// A one-element bool tensor holding `value`, on like's device.
inline Tensor* bool_result(Tensor* like, bool value) {
  Tensor* out = new Tensor({1}, Tensor::option_code(kelto::kBool, like->device));
  out->fill_with_dtypes_<bool>(value);
  return out;
}

}  // namespace gpu_core_test
