#pragma once
// Host tensors from element lists and back, for the reduction and linear
// algebra tests.
#include <memory>
#include <vector>

#include "tensor/complex_scalar.h"
#include "tensor/tensor.h"

namespace reduce_test {

using c64 = complex_scalar::complex<float>;
using c128 = complex_scalar::complex<double>;

template <typename T>
std::unique_ptr<Tensor> make(const std::vector<int64_t>& shape, int64_t dtype, const std::vector<T>& values) {
  auto t = std::make_unique<Tensor>(shape, Tensor::option_code(dtype, 0));
  T* data = static_cast<T*>(t->getRawData());
  for (size_t k = 0; k < values.size(); ++k) data[k] = values[k];
  return t;
}

template <typename T>
std::vector<T> values_of(Tensor* t) {
  std::vector<T> v(static_cast<size_t>(t->numel));
  const T* data = static_cast<const T*>(t->getRawData());
  for (size_t k = 0; k < v.size(); ++k) v[k] = data[k];
  return v;
}

template <typename T>
std::vector<T> values_of(const std::unique_ptr<Tensor>& t) {
  return values_of<T>(t.get());
}

}  // namespace reduce_test
