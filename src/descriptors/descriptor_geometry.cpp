/*
 * Turns window settings into checked extents and pads, and makes the tensors a descriptor needs.
 * The checks return quietly on valid geometry and raise otherwise, so a descriptor can run them
 * ahead of its allocations. The two tensor helpers copy dtype and device from a model tensor.
 */
#include "descriptors/descriptor_geometry.h"


#include "tensor/tensor.h"
#include "utils/error.h"

namespace kelto {
namespace descriptors {

void check_output_extents(int64_t rows, int64_t cols, const std::string& location) {
  if (rows > 0 && cols > 0) return;
  ErrorMsg("Invalid output shape", location);
}

void check_positive(const std::vector<int>& values, size_t count, const char* what, const char* op) {
  if (values.size() < count)
    ErrorMsg(std::string(op) + " needs " + std::to_string(count) + " values for " + what);
  for (size_t i = 0; i < count; ++i)
    if (values[i] < 1) ErrorMsg(std::string(op) + " " + what + " must be positive, got " + std::to_string(values[i]));
}

Tensor* new_tensor_like(const std::vector<int64_t>& shape, const Tensor* like) {
  return new Tensor(shape, Tensor::option_code(like->dtype, like->device));
}

void keep_workspace(Tensor*& slot, const std::vector<int64_t>& shape, const Tensor* like) {
  if (slot != nullptr && slot->shape == shape && slot->dtype == like->dtype && slot->device == like->device) return;
  delete slot;
  // Cleared before the allocation: if that throws, the slot holds null instead of a pointer
  // already deleted.
  slot = nullptr;
  slot = new_tensor_like(shape, like);
}

std::vector<int> custom_pads(const std::vector<int>& pads, bool expanded, const char* op) {
  std::vector<int> two;
  if (expanded && pads.size() == 4) {
    // Only entries 0 and 2 are read, so an expanded record must hold equal pairs.
    two = {pads[0], pads[2]};
  } else if (pads.size() == 2) {
    two = pads;
  } else {
    ErrorMsg(std::string(op) + " custom padding needs 2 values (rows, columns), got " + std::to_string(pads.size()));
  }
  if (two[0] < 0 || two[1] < 0) ErrorMsg(std::string(op) + " padding must not be negative");
  return two;
}

// Input 5, pad 1, kernel 3, stride 2 and dilation 1 give (5 + 2 - 3) / 2 + 1 = 3.
int64_t unfold_extent(int64_t in, int pad, int kernel, int stride, int dilation) {
  return (in + 2 * static_cast<int64_t>(pad) - (static_cast<int64_t>(dilation) * (kernel - 1) + 1)) / stride + 1;
}

}  // namespace descriptors
}  // namespace kelto
