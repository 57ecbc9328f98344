/*
 * Computes losses and their gradients by checking the target, output and incoming gradient,
 * allocating the result and letting the host or GPU kernel fill it. Forward calls return a rank-0
 * tensor, and backward calls return one shaped like the output. The result stays in a unique_ptr
 * until the kernel is done, so an error on the way frees it; release then passes ownership to the
 * caller, who must delete it. Binary cross entropy wants a target of the output's own type, while
 * the other losses want int64 targets.
 */
#include "tensor/nn/tensor_losses.h"

#include <iostream>
#include <memory>
#include <string>

#include "hardware/cpu/nn/cpu_losses.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace {

bool floating(Tensor* t) { return t->isFloatingType(); }
bool int64_target(Tensor* t) { return t->dtype == kelto::kInt64; }

// A rank-0 result with the output's dtype and device.
std::unique_ptr<Tensor> scalar_like(Tensor* output) {
  // The empty shape means no axes and therefore a single element, which is where the kernel writes
  // the loss.
  return std::make_unique<Tensor>(std::vector<int64_t>{}, Tensor::option_code(output->dtype, output->device));
}

// Allocates a gradient of the output's shape and clears it, so an element that a kernel does not
// write reads as 0.
std::unique_ptr<Tensor> zeros_like(Tensor* output) {
  auto t = std::make_unique<Tensor>(output->shape, output);
  t->fill_with_dtypes_(0);
  return t;
}

// The kernels read one element of out_grad in the output's element type.
void check_out_grad_dtype(Tensor* output, Tensor* out_grad, const std::string& location) {
  // Without this, a float64 out_grad beside a float32 output would have its 8-byte element read as
  // a 4-byte one.
  if (out_grad->dtype != output->dtype)
    kelto::ErrorMsg("out_grad should have the data type of output", location);
}

std::string shape_text(const std::vector<int64_t>& shape) {
  std::string text = "[";
  // Puts the separator before every extent but the first: {2, 3} becomes "[2, 3]" and a rank-0
  // shape becomes "[]".
  for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

std::string shapes_of(Tensor* target, Tensor* output) {
  return "got target shape " + shape_text(target->shape) + " and output shape " + shape_text(output->shape);
}

// The kernels read rows of classes along the last axis: a rank-0 pair has none.
void check_softmax_cross_entropy_rank(Tensor* target, Tensor* output, const std::string& location) {
  // Testing the output alone is enough because both callers have already established that the
  // shapes are equal.
  if (output->ndim < 1)
    kelto::ErrorMsg("softmax_cross_entropy takes a target and an output of one axis or more (classes along the "
                    "last), " + shapes_of(target, output),
                    location);
}

// One label per position: the output has at least two axes and the target
// holds one label for each position of the axes other than the classes' (1).
void check_nll_labels(Tensor* target, Tensor* output, int required_rank, const std::string& location) {
  // A required_rank of 0 stands for any rank from 2 up; another value must match exactly.
  const bool rank_ok = required_rank ? output->ndim == required_rank : output->ndim >= 2;
  int64_t positions = 1;
  // Multiplies all extents except the class axis: [2, 5, 3, 4] needs 2 * 3 * 4 = 24 labels and [8,
  // 10] needs 8. A wrong rank skips the loop and goes straight to the error below. Only the
  // target's element count is compared, so its labels may be arranged in any shape.
  for (int64_t axis = 0; rank_ok && axis < output->ndim; ++axis)
    if (axis != 1) positions *= output->shape[axis];
  if (!rank_ok || target->numel != positions)
    kelto::ErrorMsg("nll_loss needs an output of rank " +
                        (required_rank ? std::to_string(required_rank) : std::string("2 or more")) +
                        " and one target label per position, " + shapes_of(target, output),
                    location);
}

}  // namespace

namespace tensorNN {

// The types are compared first, so the floating-point test on the output then holds for the target
// too.
Tensor* binary_cross_entropy_templates(Tensor* target, Tensor* output) {
  if (!kelto::sameDtype(target, output)) kelto::ErrorMsg("Target and Output should have data type ", KELTO_HERE);
  if (!floating(output))
    kelto::ErrorMsg("binary_cross_entropy() is only implemented for float32 or float64. ", KELTO_HERE);
  if (!kelto::sameDevice(target, output)) kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!kelto::sameShape(target, output)) kelto::ErrorMsg("Incompatible dims", KELTO_HERE);
  auto result = scalar_like(output);
  // Only this loss clears its result before the kernel runs; the other two forwards hand it over
  // as scalar_like made it.
  result->fill_with_dtypes_(0);
  if (target->isCPU()) {
    cpu_binary_cross_entropy_templates(target, output, result.get());
  } else if (target->isGPU()) {
    gpu_binary_cross_entropy_forward_templates(target, output, result.get());
  }
  return result.release();
}

Tensor* binary_cross_entropy_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad) {
  if (!kelto::sameDevice(target, output) || !kelto::sameDevice(target, out_grad))
    kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!kelto::sameShape(target, output)) kelto::ErrorMsg("Incompatible dims", KELTO_HERE);
  // The forward pass yields one value, so its gradient is one value as well. Counting elements
  // rather than axes admits both [] and [1].
  if (out_grad->numel != 1)
    kelto::ErrorMsg("outgrad size should be 1, binary_cross_entropy only supports mean reduction", KELTO_HERE);
  if (!kelto::sameDtype(target, output)) kelto::ErrorMsg("Target and Output should have data type ", KELTO_HERE);
  if (!kelto::sameDtype(out_grad, output)) kelto::ErrorMsg("Target and out_grad should have data type ", KELTO_HERE);
  if (!floating(output))
    kelto::ErrorMsg("binary_cross_entropy() is only implemented for float32 or float64. ", KELTO_HERE);
  auto grad = zeros_like(output);
  if (target->isCPU()) {
    cpu_binary_cross_entropy_backward_templates(target, output, out_grad, grad.get());
  } else if (target->isGPU()) {
    gpu_binary_cross_entropy_backward_templates(target, output, out_grad, grad.get());
  }
  return grad.release();
}

// The int64 target has the output's full shape, one entry per class, in contrast to the nll
// functions, where it holds one label per position. Since the two types differ by design, there is
// no sameDtype test here.
Tensor* softmax_cross_entropy_templates(Tensor* target, Tensor* output) {
  if (!kelto::sameDevice(target, output)) kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!kelto::sameShape(target, output)) kelto::ErrorMsg("Incompatible dims", KELTO_HERE);
  if (!floating(output))
    kelto::ErrorMsg("softmax_cross_entropy() is only implemented for float32 or float64. ", KELTO_HERE);
  if (!int64_target(target)) kelto::ErrorMsg("Target should be int64 data type ", KELTO_HERE);
  // Placed after the shape comparison, on which it relies.
  check_softmax_cross_entropy_rank(target, output, KELTO_HERE);
  auto result = scalar_like(output);
  if (target->isCPU()) {
    cpu_softmax_cross_entropy_templates(target, output, result.get());
  } else if (target->isGPU()) {
    gpu_softmax_cross_entropy_templates(target, output, result.get());
  }
  return result.release();
}

Tensor* softmax_cross_entropy_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad) {
  if (!kelto::sameDevice(target, output) || !kelto::sameDevice(target, out_grad))
    kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!kelto::sameShape(target, output)) kelto::ErrorMsg("Incompatible dims", KELTO_HERE);
  if (!floating(output))
    kelto::ErrorMsg("softmax_cross_entropy_backward() is only implemented for float32 or float64. ", KELTO_HERE);
  if (!int64_target(target)) kelto::ErrorMsg("Target should be int64 data type ", KELTO_HERE);
  // The output is already known to be floating point, so this makes out_grad floating point too.
  check_out_grad_dtype(output, out_grad, KELTO_HERE);
  check_softmax_cross_entropy_rank(target, output, KELTO_HERE);
  auto grad = zeros_like(output);
  if (target->isCPU()) {
    cpu_softmax_cross_entropy_backward_templates(target, output, out_grad, grad.get());
  } else if (target->isGPU()) {
    gpu_softmax_cross_entropy_backward_templates(target, output, out_grad, grad.get());
  }
  return grad.release();
}

Tensor* nll_loss_nd_forward_templates(Tensor* target, Tensor* output) {
  if (!kelto::sameDevice(target, output)) kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!int64_target(target)) kelto::ErrorMsg("Target should be int64 data type ", KELTO_HERE);
  if (!floating(output)) kelto::ErrorMsg("nll_loss_nd() is only implemented for float32 or float64. ", KELTO_HERE);
  // Passes 0 to accept any output rank from 2 up, with classes on axis 1.
  check_nll_labels(target, output, 0, KELTO_HERE);
  auto result = scalar_like(output);
  if (target->isCPU()) {
    cpu_nll_loss_nd_templates(target, output, result.get());
  } else if (target->isGPU()) {
    gpu_nll_loss_nd_forward_templates(target, output, result.get());
  } else {
    // The one function here that raises for a tensor on neither device.
    kelto::ErrorMsg("Not supported device", KELTO_HERE);
  }
  return result.release();
}

Tensor* nll_loss_nd_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad) {
  if (!kelto::sameDevice(target, output) || !kelto::sameDevice(target, out_grad))
    kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!int64_target(target)) kelto::ErrorMsg("Target should be int64 data type ", KELTO_HERE);
  if (!floating(output))
    kelto::ErrorMsg("nll_loss_nd_backward() is only implemented for float32 or float64. ", KELTO_HERE);
  // Decides only which message appears, as the dtype comparison after it is stricter: an int64
  // out_grad stops here, while a float64 one beside a float32 output stops at the next check.
  if (!floating(out_grad))
    kelto::ErrorMsg("nll_loss_nd_backward() is only implemented for float32 or float64. ", KELTO_HERE);
  check_out_grad_dtype(output, out_grad, KELTO_HERE);
  check_nll_labels(target, output, 0, KELTO_HERE);
  auto grad = zeros_like(output);
  if (target->isCPU()) {
    cpu_nll_loss_nd_backward_templates(target, output, out_grad, grad.get());
  } else if (target->isGPU()) {
    gpu_nll_loss_nd_backward_templates(target, output, out_grad, grad.get());
  }
  return grad.release();
}

Tensor* nll_loss_2d_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad) {
  if (!kelto::sameDevice(target, output) || !kelto::sameDevice(target, out_grad))
    kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!int64_target(target)) kelto::ErrorMsg("Target should be int64 data type ", KELTO_HERE);
  // Fixes the output at rank 4, so the labels number the first extent times the last two.
  check_nll_labels(target, output, 4, KELTO_HERE);
  check_out_grad_dtype(output, out_grad, KELTO_HERE);
  auto grad = zeros_like(output);
  if (target->isCPU()) {
    cpu_nll_loss_2d_backward_templates(target, output, out_grad, grad.get());
  } else if (target->isGPU()) {
    // The GPU side has no separate kernel for this rank and shares the general one, whereas the
    // host side calls its own 2d kernel.
    gpu_nll_loss_nd_backward_templates(target, output, out_grad, grad.get());
  }
  return grad.release();
}

Tensor* nll_loss_1d_backward_templates(Tensor* target, Tensor* output, Tensor* out_grad) {
  if (!kelto::sameDevice(target, output) || !kelto::sameDevice(target, out_grad))
    kelto::ErrorMsg("Tensors in different devices", KELTO_HERE);
  if (!int64_target(target)) kelto::ErrorMsg("Target should be int64 data type ", KELTO_HERE);
  // Rank 2 leaves axis 0 as the only position axis, so a [8, 10] output takes 8 labels.
  check_nll_labels(target, output, 2, KELTO_HERE);
  check_out_grad_dtype(output, out_grad, KELTO_HERE);
  auto grad = zeros_like(output);
  if (target->isCPU()) {
    cpu_nll_loss_1d_backward_templates(target, output, out_grad, grad.get());
  } else if (target->isGPU()) {
    // Shares the general GPU kernel as the 2d variant does, so a change to that kernel affects all
    // three nll gradients.
    gpu_nll_loss_nd_backward_templates(target, output, out_grad, grad.get());
  }
  return grad.release();
}

}  // namespace tensorNN
