// Broadcasting of Tensor: one tensor expanded to a target shape, or two
// tensors to their common shape; the repeated elements are materialised.
#include <memory>

#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_core.h"
#include "tensor/tensor_utils_join.h"
#include "utils/error.h"
#include "utils/print_vector.h"

// Brings tensors to a shared shape along two routes. For a single tensor, the shape is checked
// against the target from the last dimension backwards and padded with leading 1s; the input wears
// that padded shape while the kernel fills a new tensor, then gets its own back. For a pair, both
// shapes are right-aligned and each side is tiled by its own repeat counts. A pair of equal shapes
// comes back as the same two pointers, and so does the partner of a rank 0 tensor, so a returned
// tensor is not necessarily a new one.
std::vector<int64_t> just_if_broadcastable(const std::vector<int64_t>& input, const std::vector<int64_t>& reference) {
  const size_t p = input.size(), q = reference.size();
  if (q < p) kelto::ErrorMsg("reference shape's size should >= input shape's size in broadcast_to().");
  for (size_t n = q; n-- > 0;) {
    if (n < q - p) break;
    const size_t j = n - (q - p);
    if (input[j] != reference[n] && input[j] != 1) {
      kelto::ErrorMsg(" The expanded size : " + kelto::printVector(reference) + " must match the input shape: " +
                      kelto::printVector(input) + " at non-singleton dimension " + std::to_string(n) + ".");
    }
  }
  std::vector<int64_t> aligned(q - p, 1);
  aligned.insert(aligned.end(), input.begin(), input.end());
  return aligned;
}

Tensor* Tensor::broadcast_to_templates(Tensor* x, const std::vector<int64_t>& target) {
  const std::vector<int64_t> own = x->shape;
  const std::vector<int64_t> aligned = just_if_broadcastable(own, target);
  std::unique_ptr<Tensor> result(empty_with_dtypes(target, x->device, x->dtype));
  // Only 1s are added, so the element count stays the same and the kernel sees two tensors of
  // equal rank.
  x->reshape_(aligned);
  try {
    kelto::expand_templates(x, result.get());
  } catch (...) {
    // Without this the caller's tensor would keep the padded shape after a failed expansion.
    x->reshape_(own);
    throw;
  }
  x->reshape_(own);
  return result.release();
}

std::vector<Tensor*> Tensor::broadcast_templates(Tensor* a, Tensor* b) {
  auto counts_of = [](const std::vector<int64_t>& extents) { return std::vector<int>(extents.begin(), extents.end()); };
  if (a->ndim == 0) return {kelto::tile_templates(a, counts_of(b->shape)), b};
  if (b->ndim == 0) return {a, kelto::tile_templates(b, counts_of(a->shape))};
  const size_t ra = a->shape.size(), rb = b->shape.size(), r = std::max(ra, rb);
  if (ra == rb) {
    if (a->shape == b->shape) return {a, b};
    for (size_t d = 0; d < ra; ++d) {
      const int64_t x = a->shape[d], y = b->shape[d];
      if (x != y && x != 1 && y != 1) {
        kelto::ErrorMsg("cannot broadcast!", kelto::file_location("src/tensor/tensor_core", 775, "broadcast_templates"));
      }
    }
  } else {
    for (size_t k = 1; k <= std::min(ra, rb); ++k) {
      const int64_t x = a->shape[ra - k], y = b->shape[rb - k];
      if (x != y && x != 1 && y != 1) {
        kelto::ErrorMsg("cannot broadcast!", kelto::file_location("src/tensor/tensor_core", 862, "broadcast_templates"));
      }
    }
  }
  // Right-aligned extents padded with 1s; each side repeats to the common
  // extent where its own is 1 or missing.
  std::vector<int64_t> pa(r - ra, 1), pb(r - rb, 1);
  pa.insert(pa.end(), a->shape.begin(), a->shape.end());
  pb.insert(pb.end(), b->shape.begin(), b->shape.end());
  std::vector<int> reps_a(r), reps_b(r);
  for (size_t d = 0; d < r; ++d) {
    const int64_t common = std::max(pa[d], pb[d]);
    // Shapes {4,1,3} and {2,3} are padded to {4,1,3} and {1,2,3}, which gives reps_a {1,2,1},
    // reps_b {4,1,1} and the common shape {4,2,3}.
    reps_a[d] = static_cast<int>(common / pa[d]);
    reps_b[d] = static_cast<int>(common / pb[d]);
  }
  // Owned until the second tiling has succeeded, so a throw there frees the first result.
  std::unique_ptr<Tensor> ta(kelto::tile_templates(a, reps_a));
  Tensor* tb = kelto::tile_templates(b, reps_b);
  return {ta.release(), tb};
}

std::vector<Tensor*> Tensor::broadcast(Tensor* a, Tensor* b) { return broadcast_templates(a, b); }
