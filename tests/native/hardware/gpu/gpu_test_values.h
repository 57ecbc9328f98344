#pragma once
// Building small GPU tensors from listed values and reading them back, for
// the focused GPU tests.
#include <memory>
#include <vector>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace gpu_test {

template <typename T>
Tensor* tensor_of(const std::vector<int64_t>& shape, const std::vector<T>& values, int64_t dtype,
                  int64_t device = 1000) {
  Tensor host(shape, Tensor::option_code(dtype, 0));
  T* data = static_cast<T*>(host.getRawData());
  for (size_t i = 0; i < values.size(); ++i) data[i] = values[i];  // element by element: vector<bool> has no data()
  return device == 0 ? host.clone() : host.GPU(device);
}

template <typename T>
std::vector<T> values_of(Tensor* t) {
  std::unique_ptr<Tensor> host(t->isCPU() ? t->clone() : t->CPU());
  const T* data = static_cast<const T*>(host->getRawData());
  return std::vector<T>(data, data + host->numel);
}

}  // namespace gpu_test
