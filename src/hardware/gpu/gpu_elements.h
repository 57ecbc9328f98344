#pragma once
// A tensor's device memory as the element pointer a kernel argument takes.
#include "tensor/tensor.h"

namespace kelto {
namespace gpu {

template <typename T>
T* elements(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

}  // namespace gpu
}  // namespace kelto
