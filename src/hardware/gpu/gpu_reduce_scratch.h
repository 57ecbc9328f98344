#pragma once
// Scratch memory of the GPU operations from the device's pool, given back when
// it goes out of scope. Release does not wait for queued kernels: every later
// user of the memory is queued behind them on the same default stream.
#include <cstdint>

#include "tensor/tensor_dtype.h"

namespace kelto {
namespace gpu {

class PoolScratch {
 public:
  PoolScratch(int64_t device, int64_t count, int64_t dtype)
      : device_(device), data_(tensorT::allocateDtypeData(device, count, dtype)) {}
  ~PoolScratch() { tensorT::DeallocateDtypeData(device_, data_); }
  PoolScratch(const PoolScratch&) = delete;
  PoolScratch& operator=(const PoolScratch&) = delete;
  template <typename P>
  P* as() const {
    return static_cast<P*>(data_);
  }

 private:
  int64_t device_;
  void* data_;
};

}  // namespace gpu
}  // namespace kelto
