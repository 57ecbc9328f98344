/*
 * Builds host tensors from typed lists and copies their buffers back out as vectors. Elements move
 * without any dtype conversion, so the template type a caller names must have the same layout as
 * the tensor's element type.
 */
#pragma once
// Small helpers of the shape, indexing and creation tests.
#include "test_support.h"
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/tensor.h"

namespace shapes_test {

using test_support::error_of;

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

template <typename T>
std::unique_ptr<Tensor> host_tensor(const std::vector<int64_t>& shape, const std::vector<T>& values, int64_t dtype) {
  auto t = std::make_unique<Tensor>(shape, static_cast<int>(dtype));
  T* data = static_cast<T*>(t->getRawData());
  // The loop follows the list, not the tensor, so `values` may hold at most as many entries as the
  // shape has elements.
  for (size_t i = 0; i < values.size(); ++i) data[i] = values[i];
  return t;
}

inline std::unique_ptr<Tensor> floats(const std::vector<int64_t>& shape, const std::vector<float>& values) {
  return host_tensor<float>(shape, values, 6);
}

// 0, 1, 2, ... as float32.
inline std::unique_ptr<Tensor> iota(const std::vector<int64_t>& shape) {
  // Starting at 1 makes an empty shape hold one element, while a zero extent gives none.
  int64_t n = 1;
  for (int64_t e : shape) n *= e;
  std::vector<float> v(n);
  for (int64_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
  return floats(shape, v);
}

template <typename T>
std::vector<T> values_of(Tensor* t) {
  const T* data = static_cast<const T*>(t->getRawData());
  return std::vector<T>(data, data + t->numel);
}

// Real and imaginary parts of a complex tensor, interleaved.
template <typename P>
std::vector<P> parts_of(Tensor* t) {
  const P* data = static_cast<const P*>(t->getRawData());
  // Each element holds two parts, so three complex elements give six values.
  return std::vector<P>(data, data + 2 * t->numel);
}

}  // namespace shapes_test
