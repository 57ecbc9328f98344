#include "tensor/tensor_utils.h"

#include <algorithm>
#include <memory>

#include "hardware/cpu/cpu_core.h"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace kelto {

bool sameShape(Tensor* a, Tensor* b) { return a->ndim == b->ndim && a->shape == b->shape; }
bool sameSize(Tensor* a, Tensor* b) { return a->numel == b->numel; }
bool sameDevice(Tensor* a, Tensor* b) { return a->device == b->device; }
bool sameDtype(Tensor* a, Tensor* b) { return a->dtype == b->dtype; }

void require_one_device(std::initializer_list<const Tensor*> tensors, const std::string& location) {
  const Tensor* first = nullptr;
  for (const Tensor* t : tensors) {
    if (t == nullptr) continue;
    if (first == nullptr) {
      first = t;
    } else if (t->device != first->device) {
      ErrorMsg("Tensors in different devices", location);
    }
  }
}

std::string showTensorShape(Tensor* t) {
  std::string text;
  for (int64_t extent : t->shape) text += std::to_string(extent) + ", ";
  return text;
}

namespace {

void copy_across_devices(Tensor* src, Tensor* dst) {
  if (src->isCPU() && dst->isCPU()) {
    cpu_copy_dtype(src, dst);
  } else if (src->isGPU() && dst->isGPU()) {
    gpu_copy_gpu(src, dst);
  } else if (src->isCPU() && dst->isGPU()) {
    cpu_copy_to_gpu(src, dst);
  } else if (src->isGPU() && dst->isCPU()) {
    cpu_copy_from_gpu(src, dst);
  } else {
    ErrorMsg("unsupported copy between devices",
             file_location("src/tensor/tensor_core", 458, "copyTensor_with_dtypes"));
  }
}

}  // namespace

void copyTensor_with_dtypes(Tensor* src, Tensor* dst) {
  // A handle without storage is refused here, before a conversion copy of it
  // could come back to this copy.
  src->getRawData();
  dst->getRawData();
  if (!sameSize(src, dst)) {
    ErrorMsg("Tensors with different size : A " + showTensorShape(src) + " B: " + showTensorShape(dst),
             file_location("src/tensor/tensor_core", 436, "copyTensor_with_dtypes"));
  }
  // The copies move bytes at the source's width: another element type would
  // be misread, and a wider source would write past the destination. Convert
  // to the destination's type first (on the source's device).
  // (A tensor over a plain float buffer, without typed storage, holds
  // float32 whatever its dtype field says.)
  const auto element_type = [](const Tensor* t) { return t->typed_storage ? t->dtype : int64_t(kFloat32); };
  if (element_type(src) != element_type(dst)) {
    std::unique_ptr<Tensor> converted(src->toDtype(element_type(dst), true));
    copy_across_devices(converted.get(), dst);
    dst->mark_written();
    return;
  }
  copy_across_devices(src, dst);
  dst->mark_written();
}

void copyTensor(Tensor* src, Tensor* dst) { copyTensor_with_dtypes(src, dst); }

int maybe_warp_dim(int dim, int ndim) {
  if (ndim <= 0) ErrorMsg("dim_post_expr should more than zero", KELTO_HERE);
  if (dim < -ndim || dim > ndim - 1) {
    ErrorMsg("if input negative dim or axis,dim should larger than " + std::to_string(-ndim) + " and smaller than " +
                 std::to_string(ndim - 1),
             KELTO_HERE);
  }
  return dim < 0 ? dim + ndim : dim;
}

std::vector<int64_t> infer_final_reshape(Tensor* t, const std::vector<int>& shape) {
  int unknown = 0;
  int64_t known = 1;
  for (int extent : shape) {
    if (extent < -1) {
      ErrorMsg(
          "shape should not less than -1, in which case it'sinferred from the remaining dimensions and the number of "
          "elements.",
          KELTO_HERE);
    }
    if (extent == -1) ++unknown;
    if (extent > 0) known *= extent;
  }
  if (unknown > 1) {
    // The location is part of this one message.
    ErrorMsg("Can only specify one unknown dimension," + KELTO_HERE, "");
  }
  std::vector<int64_t> result;
  int64_t product = 1;
  for (int extent : shape) {
    const int64_t resolved = extent == -1 ? t->numel / known : extent;
    result.push_back(resolved);
    product *= resolved;
  }
  if (product != t->numel) {
    ErrorMsg("Not compatible shapes, input " + printVector(t->shape) + " ,                target " + printVector(result),
             KELTO_HERE);
  }
  return result;
}

void UnsqueezeTo_(Tensor* t, int ndim) {
  if (t->ndim >= ndim) return;
  std::vector<int64_t> shape(ndim, 1);
  std::copy(t->shape.begin(), t->shape.end(), shape.end() - t->ndim);
  t->reshape_(shape);
}

}  // namespace kelto
