/*
 * Reduces a rank-2 or rank-4 tensor to three sizes and forwards them, with the caller's tensors,
 * to the batch-normalisation kernel of that tensor's device. Results and statistics are written
 * through the tensors passed in, and nothing is kept between calls.
 */
#include "tensor/nn/tensor_bn.h"

#include <cstdint>

#include "hardware/cpu/nn/cpu_bn.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

struct Sizes {
  int64_t N, C, S;
};

// Only ranks 2 and 4 have the extents the kernels read.
Sizes sizes_of(Tensor* t) {
  if (t->ndim != 2 && t->ndim != 4)
    kelto::ErrorMsg("Batch normalisation takes tensors of rank 2 or 4, got rank " + std::to_string(t->ndim));
  // Folding both spatial axes into S lets one kernel serve both ranks: [8, 16, 32, 32] gives 8, 16
  // and 1024, while [8, 16] gives 8, 16 and 1.
  return {t->shape[0], t->shape[1], t->ndim == 2 ? 1 : t->shape[2] * t->shape[3]};
}

}  // namespace

namespace tensorNN {

void batch_norm_forward_templates(Tensor* x, Tensor* y, Tensor* x_hat, Tensor* running_mean, Tensor* running_var,
                                  Tensor* scale, Tensor* shift, Tensor* saved_mean, Tensor* saved_std, bool training,
                                  float epsilon, float momentum) {
  // Sizes and device come from x alone, so the caller must supply the other tensors to match it.
  const Sizes s = sizes_of(x);
  if (x->isCPU()) {
    // The host kernel takes int sizes, so each must fit in one; the GPU function receives them as
    // int64_t.
    cpu_batchnorm_forward_templates(static_cast<int>(s.N), static_cast<int>(s.C), static_cast<int>(s.S), x, y, x_hat,
                                    running_mean, running_var, scale, shift, saved_mean, saved_std, training, epsilon,
                                    momentum);
  } else {
    gpu_batchnorm_forward_templates(x->gpu_index, s.N, s.C, s.S, x, y, x_hat, running_mean, running_var, scale, shift,
                                    saved_mean, saved_std, training, epsilon, momentum);
  }
}

void batch_norm_backward_templates(Tensor* dy, Tensor* x_hat, Tensor* dx, Tensor* scale_grad, Tensor* shift_grad,
                                   Tensor* scale, Tensor* std, Tensor* scratch_a, Tensor* scratch_b) {
  // Here dy is the measured tensor.
  const Sizes s = sizes_of(dy);
  if (dy->isCPU()) {
    cpu_batchnorm_backward_templates(static_cast<int>(s.N), static_cast<int>(s.C), static_cast<int>(s.S), dy, x_hat,
                                     dx, scale_grad, shift_grad, scale, std, scratch_a, scratch_b);
  } else {
    gpu_batchnorm_backward_templates(dy->gpu_index, s.N, s.C, s.S, dy, x_hat, dx, scale_grad, shift_grad, scale, std,
                                     scratch_a, scratch_b);
  }
}

}  // namespace tensorNN
