// Real and complex views that share a tensor's storage.
#include <memory>
#include <vector>

#include "optimizers/optim_steps.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils_create.h"
#include "utils/error.h"

namespace kelto {

// A complex64 tensor of shape [3] becomes a float32 view of shape [3, 2].
Tensor* _view_as_real_physical(const Tensor* t) {
  if (!t->isComplexType()) ErrorMsg("view_as_real is only supported for complex tensors");
  std::vector<int64_t> shape = t->shape;
  shape.push_back(2);
  return storage_view(t, shape, real_dtype_of(t->dtype));
}

Tensor* view_as_complex(const Tensor* t) {
  if (!t->isFloatingType()) ErrorMsg("view_as_complex is only supported for float and double tensors");
  // This test must precede the next one, because back() on an empty shape is undefined.
  if (t->ndim < 1) ErrorMsg("Input tensor must have one or more dimensions");
  if (t->shape.back() != 2) ErrorMsg("Tensor must have a last dimension of size 2");
  const std::vector<int64_t> shape(t->shape.begin(), t->shape.end() - 1);
  // The pair dimension is dropped and the dtype widened to match: float32 [3, 2] becomes complex64
  // [3], and float64 becomes complex128.
  return storage_view(t, shape, t->dtype == kFloat32 ? kComplex64 : kComplex128);
}

}  // namespace kelto
