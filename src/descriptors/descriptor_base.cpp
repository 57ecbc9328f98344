#include "descriptors/descriptor_base.h"

#include "hardware/gpu/gpu_runtime.h"

TensorDescriptor::TensorDescriptor(int device_code) : device(device_code) {}

TensorDescriptor::~TensorDescriptor() { free_memory(); }

void TensorDescriptor::free_memory() {
  delete[] index_map;
  index_map = nullptr;
  if (gpu_index_map != nullptr) {
    free_device_mem(device - 1000, gpu_index_map);
    gpu_index_map = nullptr;
  }
}

void TensorDescriptor::resize(int) {}
