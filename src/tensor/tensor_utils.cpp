#include "tensor/tensor_utils.h"

#include <cstdio>

#include "hardware/cpu/cpu_core.h"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace kelto {

bool sameShape(Tensor* a, Tensor* b) { return a->ndim == b->ndim && a->shape == b->shape; }
bool sameSize(Tensor* a, Tensor* b) { return a->numel == b->numel; }
bool sameDevice(Tensor* a, Tensor* b) { return a->device == b->device; }
bool sameDtype(Tensor* a, Tensor* b) { return a->dtype == b->dtype; }

std::string showTensorShape(Tensor* t) {
  std::string text;
  for (int64_t extent : t->shape) text += std::to_string(extent) + ", ";
  return text;
}

void copyTensor_with_dtypes(Tensor* src, Tensor* dst) {
  if (!sameSize(src, dst)) {
    ErrorMsg("Tensors with different size : A " + showTensorShape(src) + " B: " + showTensorShape(dst),
             file_location("src/tensor/tensor_core", 436, "copyTensor_with_dtypes"));
  }
  if (src->isCPU() && dst->isCPU()) {
    cpu_copy_dtype(src, dst);
  } else if (src->isGPU() && dst->isGPU()) {
    gpu_copy_gpu(src, dst);
  } else if (src->isCPU() && dst->isGPU()) {
    cpu_copy_to_gpu(src, dst);
  } else if (src->isGPU() && dst->isCPU()) {
    cpu_copy_from_gpu(src, dst);
  } else {
    std::fprintf(stderr, "(%d %d)\n", src->device, dst->device);
    ErrorMsg("unsupported copy between devices",
             file_location("src/tensor/tensor_core", 458, "copyTensor_with_dtypes"));
  }
}

void copyTensor(Tensor* src, Tensor* dst) { copyTensor_with_dtypes(src, dst); }

}  // namespace kelto
