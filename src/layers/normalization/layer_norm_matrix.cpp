/*
 * Normalises the columns of 2-D tensors in place and carries a gradient back through that step,
 * with matrix products against a ones vector doing the broadcasting. cmean_templates makes the
 * means and broadcast_apply spreads them over the matrix; both BN routines alternate the two,
 * sharing one ones vector and one scratch tensor that each broadcast overwrites. BN_backward_t
 * works from the std and normalised values that BN_forward_t leaves behind.
 */
#include <cmath>

#include "layers/normalization/layer_norm.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

using kelto::layers::ScopedView;
using kelto::layers::TensorPtr;

namespace {

enum class Op { kAdd, kSub, kMul, kDiv };

// tmp = v broadcast over A (rows for axis 1, columns for axis 0), then A op= tmp.
void broadcast_apply(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis, Op op) {
  // v needs b elements. Only v is reshaped here, so ones must arrive as {rows, 1} for axis 1 or
  // {1, columns} for axis 0.
  const int64_t b = A->shape[axis];
  if (axis == 1) {
    ScopedView v_view(v, {1, b});
    Tensor::mult2D_templates(ones, 0, v, 0, tmp, 0);
  } else {
    ScopedView v_view(v, {b, 1});
    Tensor::mult2D_templates(v, 0, ones, 0, tmp, 0);
  }
  switch (op) {
    case Op::kAdd: kelto::add(1.0f, A, 1.0f, tmp, A, 0); break;
    case Op::kSub: kelto::add(1.0f, A, -1.0f, tmp, A, 0); break;
    case Op::kMul: kelto::mult(A, tmp, A, 0); break;
    case Op::kDiv: kelto::div(A, tmp, A, 0); break;
  }
}

}  // namespace

void rsum_t(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis) { broadcast_apply(A, v, ones, tmp, axis, Op::kAdd); }
void rdiff_templates(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis) {
  broadcast_apply(A, v, ones, tmp, axis, Op::kSub);
}
void rmult_t(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis) { broadcast_apply(A, v, ones, tmp, axis, Op::kMul); }
void rdiv_templates(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis) {
  broadcast_apply(A, v, ones, tmp, axis, Op::kDiv);
}

// Axis 1 gives column means, axis 0 row means: [[1, 2], [3, 4]] yields [2, 3] for axis 1 and [1.5,
// 3.5] for axis 0.
void cmean_templates(Tensor* A, Tensor* out, Tensor* ones, int axis) {
  const int64_t n = A->shape[1 - axis], m = A->shape[axis];
  if (axis == 1) {
    ones->reshape_({1, n});
    out->reshape_({1, m});
    Tensor::mult2D_templates(ones, 0, A, 0, out, 0);
  } else {
    ones->reshape_({n, 1});
    out->reshape_({m, 1});
    Tensor::mult2D_templates(A, 0, ones, 0, out, 0);
  }
  out->div_scalar_inplace_templates(static_cast<int64_t>(n));
  out->reshape_({m});
  // Leaves ones in the orientation broadcast_apply needs for the same axis, so a broadcast can
  // follow directly.
  if (axis == 1) {
    ones->reshape_({n, 1});
  } else {
    ones->reshape_({1, n});
  }
}

void BN_forward_t(Tensor* A, Tensor* mean, Tensor* std, Tensor* running_mean, Tensor* running_var, float momentum,
                  float epsilon, int training) {
  const int64_t rows = A->shape[0];
  TensorPtr scratch(Tensor::empty_with_dtypes(A->shape, A->device, A->dtype));
  TensorPtr ones(Tensor::ones_with_dtypes({rows, 1}, A->device, A->dtype));
  if (training) {
    cmean_templates(A, mean, ones.get(), 1);
    rdiff_templates(A, mean, ones.get(), scratch.get(), 1);
    // The squares go into a copy because A must keep its centred values for the final division.
    kelto::copyTensor(A, scratch.get());
    scratch->sqr_inplace_templates();
    cmean_templates(scratch.get(), std, ones.get(), 1);
    // A NaN momentum counts as non-zero.
    if (!(momentum == 0.0f)) {
      const float keep = 1.0f - momentum;
      // momentum weighs the old value: 0.9 with a running mean of 2 and a batch mean of 4 gives
      // 2.2. std still holds the plain variance here, before epsilon and the root.
      kelto::add(momentum, running_mean, keep, mean, running_mean, 0);
      kelto::add(momentum, running_var, keep, std, running_var, 0);
    }
  } else {
    rdiff_templates(A, running_mean, ones.get(), scratch.get(), 1);
    // Copied so that the epsilon and root below leave running_var unchanged.
    kelto::copyTensor(running_var, std);
  }
  std->add_scalar_inplace_templates(epsilon);
  std->sqrt_inplace_templates();
  rdiv_templates(A, std, ones.get(), scratch.get(), 1);
}

// Per column, G becomes (G - mean(G) - xhat * mean(G * xhat)) / std, and xhat is overwritten on
// the way. With G = [1, 3] and xhat = [-1, 1] the means are 2 and 1, xhat turns into [1, 3] and G
// into [0, 0].
void BN_backward_t(Tensor* G, Tensor* std, Tensor* xhat) {
  const int64_t rows = G->shape[0], cols = G->shape[1];
  TensorPtr scratch(Tensor::empty_with_dtypes(G->shape, G->device, G->dtype));
  TensorPtr ones(Tensor::ones_with_dtypes({rows}, G->device, G->dtype));
  TensorPtr vec(Tensor::ones_with_dtypes({1, cols}, G->device, G->dtype));
  kelto::mult(G, xhat, scratch.get(), 0);
  // Must run before rmult_t: it turns ones from {rows} into {rows, 1} and reads the product before
  // scratch is reused.
  cmean_templates(scratch.get(), vec.get(), ones.get(), 1);
  rmult_t(xhat, vec.get(), ones.get(), scratch.get(), 1);
  cmean_templates(G, vec.get(), ones.get(), 1);
  rsum_t(xhat, vec.get(), ones.get(), scratch.get(), 1);
  kelto::add(1.0f, G, -1.0f, xhat, G, 0);
  rdiv_templates(G, std, ones.get(), scratch.get(), 1);
}
