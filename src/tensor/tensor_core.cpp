// Shape manipulation of Tensor: reshape, squeeze, unsqueeze, flatten,
// permute, transpose and axis exchange, each as a copy or in place.
#include <memory>
#include <numeric>

#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_core.h"
#include "utils/error.h"
#include "utils/shape_helpers.h"

namespace {

using TensorPtr = std::unique_ptr<Tensor>;

// A copy of `t` with `shape` (already validated).
Tensor* reshaped_copy(Tensor* t, const std::vector<int64_t>& shape) {
  // The smart pointer frees the clone if reshape_ throws.
  TensorPtr copy(t->clone_with_dtypes());
  copy->reshape_(shape);
  return copy.release();
}

std::vector<int32_t> to_i32(const std::vector<int>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

std::vector<int> reversed_axes(int rank) {
  std::vector<int> perm(rank);
  // Counting up through reverse iterators fills from the back: rank 3 gives perm[2] = 0, perm[1] =
  // 1, perm[0] = 2, that is {2,1,0}.
  std::iota(perm.rbegin(), perm.rend(), 0);
  return perm;
}

// The identity permutation with a and b exchanged; an axis past the rank has
// no place in it and is refused.
std::vector<int> swapped_axes(int rank, int a, int b) {
  // Only the upper bound is tested here; both swapaxis methods refuse negative axes before they
  // call.
  if (a >= rank || b >= rank) {
    kelto::ErrorMsg("Invalid axis,axis should < " + std::to_string(rank) + " ", KELTO_HERE);
  }
  std::vector<int> perm(rank);
  std::iota(perm.begin(), perm.end(), 0);
  // Rank 4 with axes 1 and 3 gives {0,3,2,1}.
  std::swap(perm[a], perm[b]);
  return perm;
}

}  // namespace

Tensor* Tensor::reshape_templates(const std::vector<int>& new_shape) {
  // The requested shape is first resolved against this tensor; the in-place form resolves it the
  // same way, then changes this handle instead of returning a tensor.
  return kelto::reshape_templates(this, kelto::infer_final_reshape(this, new_shape));
}

void Tensor::reshape_inplace_templates(const std::vector<int>& new_shape) {
  reshape_(kelto::infer_final_reshape(this, new_shape));
}

Tensor* Tensor::reshape(const std::vector<int64_t>& new_shape) { return kelto::reshape(this, new_shape); }

// The forms without an axis pass 0 and true; the forms that name axes pass false.
Tensor* Tensor::squeeze_templates() { return reshaped_copy(this, kelto::utils::compute_squeeze(shape, 0, true)); }

Tensor* Tensor::squeeze_templates(int axis) { return kelto::squeeze_templates(this, axis); }

Tensor* Tensor::squeeze_templates(const std::vector<int>& axes) {
  return reshaped_copy(this, kelto::utils::compute_squeeze(shape, to_i32(axes), false));
}

void Tensor::squeeze_inplace_templates() { reshape_(kelto::utils::compute_squeeze(shape, 0, true)); }

void Tensor::squeeze_inplace_templates(int axis) { reshape_(kelto::utils::compute_squeeze(shape, axis, false)); }

void Tensor::squeeze_inplace_templates(const std::vector<int>& axes) {
  reshape_(kelto::utils::compute_squeeze(shape, to_i32(axes), false));
}

Tensor* Tensor::unsqueeze_templates(int axis) { return kelto::unsqueeze_templates(this, axis); }

void Tensor::unsqueeze_inplace_templates(int axis) { reshape_(kelto::utils::compute_unsqueeze(shape, axis)); }

void Tensor::unsqueeze_(int axis) { unsqueeze_inplace_templates(axis); }

Tensor* Tensor::unsqueezeImpl(Tensor* t, int axis) {
  TensorPtr copy(t->clone());
  copy->unsqueeze_(axis);
  return copy.release();
}

Tensor* Tensor::unsqueeze(int axis) { return unsqueezeImpl(this, axis); }

Tensor* Tensor::flatten_templates(int start, int end) {
  TensorPtr copy(clone_with_dtypes());
  // This tensor supplies the source shape and the clone receives the result. The bounds go on as
  // given, whereas flattenImplWithNdim normalises them first.
  kelto::flatten_with_ndim_templates(this, copy.get(), start, end);
  return copy.release();
}

Tensor* Tensor::flattenImpl(Tensor* t) {
  TensorPtr copy(t->clone());
  copy->reshape_({copy->numel});
  return copy.release();
}

Tensor* Tensor::flattenImplWithNdim(Tensor* t, int start, int end) {
  // Both bounds are normalised before they are compared, because a raw end of -1 would lie below a
  // start of 0 or more and be refused.
  start = kelto::maybe_warp_dim(start, t->ndim);
  end = kelto::maybe_warp_dim(end, t->ndim);
  if (end < start) kelto::ErrorMsg("Not correct dim for flatten.", kelto::file_location("src/tensor/tensor_core", 336, "flattenImplWithNdim"));
  TensorPtr copy(t->clone());
  kelto::flatten_with_ndim_templates(t, copy.get(), start, end);
  return copy.release();
}

Tensor* Tensor::flatten(int start, int end) {
  // Only the literal pair 0 and -1 takes the short way to one dimension; flatten(0, 1) on a matrix
  // goes through the bounds check.
  if (start == 0 && end == -1) return flattenImpl(this);
  return flattenImplWithNdim(this, start, end);
}

void Tensor::flatten_() { reshape_({numel}); }

Tensor* Tensor::permute_templates(const std::vector<int>& dims) { return kelto::permute_templates(this, dims); }

void Tensor::permute_inplace_templates(const std::vector<int>& dims) {
  // The permuted tensor is built in full before this handle changes, since the permutation reads
  // the old shape and elements.
  TensorPtr permuted(kelto::permute_templates(this, dims));
  if (shares_storage()) {
    // An alias keeps its shape and its values: this handle takes the permuted
    // elements as its own, one write further on.
    permuted->storage->continue_count_of(*storage);
    permuted->mark_written();
    // The old storage had to pass on its count before this assignment, which drops this handle's
    // reference to it. Other handles keep the old storage alive.
    storage = permuted->storage;
    updateShape(permuted->shape);
    updateSize();
    updateStrides();
    return;
  }
  // With no alias the existing storage is kept and the elements are copied back into it. The new
  // shape comes first so that both sides of the copy agree: {2,3} permuted by {1,0} becomes {3,2},
  // still six elements.
  updateShape(permuted->shape);
  updateSize();
  updateStrides();
  kelto::copyTensor_with_dtypes(permuted.get(), this);
}

Tensor* Tensor::transpose_templates(const std::vector<int>& dims) { return permute_templates(dims); }

void Tensor::transpose_inplace_templates(const std::vector<int>& dims) { permute_inplace_templates(dims); }

Tensor* Tensor::transpose_templates() {
  if (ndim < 2) kelto::ErrorMsg("shape < 2, can not transpose.", kelto::file_location("src/tensor/tensor_core", 275, "transpose_templates"));
  // Reversing the axes turns {2,3,4} into {4,3,2}; for a matrix it is the ordinary transpose.
  return permute_templates(reversed_axes(ndim));
}

void Tensor::transpose_inplace_templates() {
  if (ndim < 2) {
    kelto::ErrorMsg("shape < 2, can not transpose.",
                    kelto::file_location("src/tensor/tensor_core", 253, "transpose_inplace_templates"));
  }
  permute_inplace_templates(reversed_axes(ndim));
}

Tensor* Tensor::swapaxis_templates(int a, int b) {
  if (a < 0 || b < 0) {
    kelto::ErrorMsg("Invalid axis,axis should >=0 ", kelto::file_location("src/tensor/tensor_core", 204, "swapaxis_templates"));
  }
  // Swapping an axis with itself changes nothing, but the caller is still handed a tensor of its
  // own.
  if (a == b) return clone_with_dtypes();
  return permute_templates(swapped_axes(ndim, a, b));
}

void Tensor::swapaxis_inplace_templates(int a, int b) {
  if (a < 0 || b < 0) {
    kelto::ErrorMsg("Invalid axis,axis should >=0 ",
                    kelto::file_location("src/tensor/tensor_core", 175, "swapaxis_inplace_templates"));
  }
  // Returns before any permutation is built, so the storage is neither replaced nor written.
  if (a == b) return;
  permute_inplace_templates(swapped_axes(ndim, a, b));
}
