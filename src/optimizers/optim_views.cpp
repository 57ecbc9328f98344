// Real and complex views that share a tensor's storage.
#include <memory>
#include <vector>

#include "optimizers/optim_steps.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace kelto {
namespace {

// A new tensor object over `source`'s storage with the given shape and dtype,
// contiguous row-major strides and its own options record.
Tensor* storage_view(const Tensor* source, const std::vector<int64_t>& shape, int64_t dtype) {
  std::unique_ptr<Tensor> view(Tensor::view_tensor(source->storage));
  view->updateDevice(source->device);
  view->updateShape(shape);
  view->updateSize();
  view->updateStrides();
  view->updateDtype(dtype);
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

}  // namespace

Tensor* _view_as_real_physical(const Tensor* t) {
  if (!t->isComplexType()) ErrorMsg("view_as_real is only supported for complex tensors");
  std::vector<int64_t> shape = t->shape;
  shape.push_back(2);
  return storage_view(t, shape, real_dtype_of(t->dtype));
}

Tensor* view_as_complex(const Tensor* t) {
  if (!t->isFloatingType()) ErrorMsg("view_as_complex is only supported for float and double tensors");
  if (t->ndim < 1) ErrorMsg("Input tensor must have one or more dimensions");
  if (t->shape.back() != 2) ErrorMsg("Tensor must have a last dimension of size 2");
  const std::vector<int64_t> shape(t->shape.begin(), t->shape.end() - 1);
  return storage_view(t, shape, t->dtype == kFloat32 ? kComplex64 : kComplex128);
}

}  // namespace kelto
