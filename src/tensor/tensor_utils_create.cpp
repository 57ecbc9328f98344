/*
 * Creates the tensors that operations hand back and fills them on their own device. The filling
 * functions hold the new tensor in a unique_ptr until the kernel has run and only then release it,
 * so a raise on the way frees it and the caller owns what is returned. The storage view allocates
 * no elements: it puts new metadata over storage that already exists.
 */
#include "tensor/tensor_utils_create.h"

#include <memory>

#include "hardware/cpu/cpu_core.h"
#include "hardware/cpu/cpu_create.h"
#include "hardware/cpu/cpu_multinomial.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_create.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/profile.h"

namespace kelto {

// A new tensor object over `source`'s storage with the given shape and dtype,
// contiguous row-major strides and its own options record.
Tensor* storage_view(const Tensor* source, const std::vector<int64_t>& shape, int64_t dtype) {
  std::unique_ptr<Tensor> view(Tensor::view_tensor(source->storage));
  view->updateDevice(source->device);
  view->updateShape(shape);
  view->updateSize();
  view->updateStrides();
  view->updateDtype(dtype);
  // The record is copied from the view's fields, so it has to follow the updates above. Being
  // separate, it keeps the new shape and strides out of the source's options.
  auto record = std::make_shared<TensorToptions>();
  record->dtype = view->dtype;
  record->device = view->device;
  record->shape = view->shape;
  record->numel = view->numel;
  record->strides = view->strides;
  record->ndim = view->ndim;
  view->options = record;
  view->typed_storage = true;
  view->constructing = false;
  view->is_view = true;
  return view.release();
}

Tensor* empty_result(const std::vector<int64_t>& shape, int64_t device, int64_t dtype) {
  CheckDev(device);
  return new Tensor(shape, Tensor::option_code(dtype, device));
}

Tensor* zeros_result(const std::vector<int64_t>& shape, int64_t device, int64_t dtype) {
  std::unique_ptr<Tensor> t(empty_result(shape, device, dtype));
  if (t->isCPU()) {
    cpu_fill_zeros_templates_impl(t.get());
  } else {
    gpu_fill_inplace_zero_impl(t.get());
  }
  return t.release();
}

Tensor* raw_range(double start, double step, int64_t count, int64_t device, int64_t dtype, bool exact_last) {
  if (dtype == kBool || is_complex_dtype(dtype)) ErrorMsg("range() not impl for bool , complex64 or complex128.");
  // A negative count gives its magnitude, so -5 makes five elements; start and step reach the
  // kernel unchanged.
  std::unique_ptr<Tensor> t(empty_result({count < 0 ? -count : count}, device, dtype));
  if (t->isCPU()) {
    cpu_range_templates(t.get(), start, step, exact_last);
  } else if (t->isGPU()) {
    gpu_range_templates(t.get(), start, step, exact_last);
  }
  return t.release();
}

Tensor* logspace_templates(float start, float end, float base, int num, int64_t device, int64_t dtype) {
  std::unique_ptr<Tensor> t(Tensor::empty_with_dtypes({num}, device, dtype));
  if (t->isGPU()) {
    gpu_logspace_templates(t.get(), start, end, base);
  } else {
    cpu_logspace_templates(t.get(), start, end, base);
  }
  return t.release();
}

// The device of `in` alone picks the kernel, so `out` must already be allocated on that same
// device.
void apply_triu_tril_templates(Tensor* out, Tensor* in, bool upper, int k) {
  if (in->isCPU()) {
    cpu_apply_triu_tril_templates(out, in, upper, k);
  } else {
    gpu_apply_triu_tril_templates(out, in, upper, k);
  }
}

void multinomial_templates(Tensor* probs, Tensor* out, int num_samples) {
  if (!probs->isCPU()) ErrorMsg("multinomial() samples host tensors only");
  cpu_multinomial_templates(probs, out, num_samples);
}

void show_tensor_map_info() { TensorMemMap::getInstance().tensor_info_print(); }

}  // namespace kelto
