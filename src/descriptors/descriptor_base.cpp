#include "descriptors/descriptor_base.h"

#include "hardware/gpu/gpu_runtime.h"
#include "tensor/device_codes.h"

TensorDescriptor::TensorDescriptor(int device_code) : device(device_code) {}

TensorDescriptor::~TensorDescriptor() {
  try {
    free_memory();
  } catch (...) {
    // A failed release of the device copy must not escape a destructor.
  }
}

void TensorDescriptor::free_memory() {
  delete[] index_map;
  index_map = nullptr;
  if (gpu_index_map != nullptr) {
    int32_t* device_copy = gpu_index_map;
    gpu_index_map = nullptr;
    gpu_delete_tensor_int(kelto::gpu_index_of(device), device_copy);
  }
}

void TensorDescriptor::resize(int) {}
