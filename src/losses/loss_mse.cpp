// Mean squared error, computed with the tensor operations.
#include <memory>

#include "losses/loss.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace {

constexpr const char* kFloatOnly = "LMeanSquaredError() is only implemented for float32 or float64. ";

}  // namespace

// The long name is stored even when getLoss was asked for "mse".
LMeanSquaredError::LMeanSquaredError() : Loss("mean_squared_error") {}

Loss* LMeanSquaredError::clone() { return new LMeanSquaredError(); }

Tensor* LMeanSquaredError::loss_forward(Tensor* target, Tensor* output) {
  if (!kelto::sameDevice(target, output)) kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!kelto::sameShape(target, output)) kelto::ErrorMsg("Incompatible dims", KELTO_HERE);
  if (!kelto::sameDtype(target, output)) kelto::ErrorMsg("Not same data type", KELTO_HERE);
  if (!output->isFloatingType()) kelto::ErrorMsg(kFloatOnly, KELTO_HERE);
  // The sign of the difference does not matter, as it is squared in place next. With target {1, 2}
  // and output {3, 2} the steps give {-2, 0}, {4, 0} and a mean of 2.
  std::unique_ptr<Tensor> diff(target->sub_tensor_templates(output));
  diff->square_inplace_templates();
  return diff->mean_templates();
}

// dL/d(output) = 2 (output - target) * grad / N.
Tensor* LMeanSquaredError::loss_backward(Tensor* target, Tensor* output, Tensor* grad) {
  if (!kelto::sameDevice(target, output)) kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!kelto::sameShape(target, output)) kelto::ErrorMsg("Incompatible dims", KELTO_HERE);
  if (!output->isFloatingType()) kelto::ErrorMsg(kFloatOnly, KELTO_HERE);
  if (!kelto::sameDtype(target, output)) kelto::ErrorMsg("Not same data type", KELTO_HERE);
  // The type test below reads grad, so grad must match the other two tensors.
  if (!kelto::sameDtype(target, grad)) kelto::ErrorMsg("Not same data type", KELTO_HERE);
  const int64_t n = target->numel;
  std::unique_ptr<Tensor> diff(output->sub_tensor_templates(target));
  // Expands grad, for example a single value, to the shape of the difference, as the product is
  // taken element by element.
  std::unique_ptr<Tensor> upstream(Tensor::broadcast_to_templates(grad, diff->shape));
  diff->mult_tensor_inplace_templates(upstream.get());
  // The factor is computed in the tensor's own precision. For target {1, 2}, output {3, 2} and a
  // grad of 1, the difference {2, 0} times 2/2 gives {2, 0}.
  if (grad->dtype == kelto::kFloat64) {
    diff->mult_scalar_inplace_templates<double>(2.0 / static_cast<double>(n));
  } else {
    diff->mult_scalar_inplace_templates<float>(2.0f / static_cast<float>(n));
  }
  return diff.release();
}
