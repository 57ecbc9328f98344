#pragma once
// Common base of the index descriptors: the device code of the tensors served
// and a flat int32 index map, on the host and (once uploaded) on the GPU.
#include <cstdint>

class TensorDescriptor {
 public:
  explicit TensorDescriptor(int device_code);
  // Not virtual: every owner destroys a descriptor through its concrete type.
  ~TensorDescriptor();
  TensorDescriptor(const TensorDescriptor&) = delete;
  TensorDescriptor& operator=(const TensorDescriptor&) = delete;

  // Releases both maps; a second call does nothing.
  void free_memory();
  virtual void resize(int n);

  int32_t device = 0;
  int32_t* index_map = nullptr;
  int32_t* gpu_index_map = nullptr;
};
