#include "descriptors/descriptor_tensor.h"

#include "hardware/gpu/gpu_core.h"
#include "utils/index_parsing.h"
#include "utils/shape_helpers.h"

TensorDescriptor::TensorDescriptor(int device_code) : device(device_code) {}

TensorDescriptor::~TensorDescriptor() { free_memory(); }

void TensorDescriptor::free_memory() {
  delete[] index_map;
  index_map = nullptr;
  if (gpu_index_map != nullptr) {
    int32_t* device_copy = gpu_index_map;
    gpu_index_map = nullptr;
    gpu_delete_tensor_int(device - 1000, device_copy);
  }
}

void TensorDescriptor::resize(int) {}

SelDescriptor::SelDescriptor(const std::vector<std::string>& texts, int device_code)
    : TensorDescriptor(device_code), ranges(texts) {}

SelDescriptor::SelDescriptor(int device_code) : TensorDescriptor(device_code) {}

SelDescriptor::~SelDescriptor() = default;

void SelDescriptor::resize(int) { build_indices(); }

void SelDescriptor::build(std::vector<int64_t> shape) {
  index_lists = kelto::utils::parse_indices(ranges, shape);
  input_shape = shape;
  output_shape = kelto::utils::indices2shape(index_lists);
  build_indices();
}

void SelDescriptor::build_indices() {
  free_memory();
  index_map = kelto::utils::ranges2indices(input_shape, index_lists);
}

PermuteDescriptor::PermuteDescriptor(const std::vector<int32_t>& permutation, int device_code)
    : SelDescriptor(device_code), dims(permutation) {}

void PermuteDescriptor::resize(int) { build_indices(); }

void PermuteDescriptor::build(std::vector<int64_t> shape) {
  input_shape = shape;
  output_shape = kelto::utils::permute_shape(shape, dims);
  build_indices();
}

void PermuteDescriptor::build_indices() {
  free_memory();
  index_map = kelto::utils::permute_indices(input_shape, dims);
}

SelDescriptorV2::SelDescriptorV2(const std::vector<std::string>& texts, int device_code)
    : TensorDescriptor(device_code), ranges(texts) {}

SelDescriptorV2::SelDescriptorV2(int device_code) : TensorDescriptor(device_code) {}

SelDescriptorV2::~SelDescriptorV2() = default;

void SelDescriptorV2::resize(int) { build_indices(); }

void SelDescriptorV2::build(std::vector<int64_t> shape) {
  index_lists = kelto::utils::parse_indicesv2(ranges, shape);
  keep_dims = kelto::utils::just_keep_dims(ranges, shape);
  input_shape = shape;
  output_shape = kelto::utils::indices2shapev2(index_lists);
  build_indices();
}

void SelDescriptorV2::build_indices() {
  free_memory();
  index_map = kelto::utils::adv_indexing2indices(input_shape, index_lists);
}
