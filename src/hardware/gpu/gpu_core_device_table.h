#pragma once
// Small host tables (extents, strides, axes) uploaded into a buffer of the
// device's pool for the kernels of one call, and given back on scope exit.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "hardware/gpu/gpu_runtime.h"
#include "tensor/tensor.h"
#include "tensor/tensor_dtype.h"

namespace kelto {
namespace gpu {

class DeviceTable {
 public:
  // `dtype` is the code of the element type E; an empty table still takes one
  // element, so kernels always receive device memory.
  template <typename E>
  DeviceTable(Tensor* on, const std::vector<E>& values, int64_t dtype)
      : device_(on->device),
        data_(tensorT::allocateDtypeData(on->device, std::max<int64_t>(1, values.size()), dtype)) {
    try {
      if (!values.empty())
        HostMem2DevMem(data_, values.data(), static_cast<int64_t>(values.size() * sizeof(E)), on->gpu_index);
    } catch (...) {
      tensorT::DeallocateDtypeData(device_, data_);
      throw;
    }
  }
  ~DeviceTable() { tensorT::DeallocateDtypeData(device_, data_); }
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;

  template <typename E>
  const E* get() const {
    return static_cast<const E*>(data_);
  }

 private:
  int64_t device_;
  void* data_;
};

}  // namespace gpu
}  // namespace kelto
