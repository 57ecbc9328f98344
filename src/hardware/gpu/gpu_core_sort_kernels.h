#pragma once
// Per-group device sorts of argsort and of the sort and top-k gradients.
// Pointers are device memory of the current GPU; scratch buffers come from
// the pool of `device` (a device code); every launch uses the fitted launch of
// `written`, the element count of the tensor written.
#include <cstdint>
#include <vector>

namespace kelto {
namespace gpu {

using IndexGroups = std::vector<std::vector<int32_t>>;

// Real dtypes (0 to 7); others write nothing.
void argsort_groups(int64_t dtype, const void* in, int64_t* out, const IndexGroups& groups, int64_t device,
                    int64_t written, bool descending, bool stable);
// result[group[order[i]]] = grad[group[i]]: the gradient of the i-th sorted
// element reaches the element that sorted i-th. Real dtypes.
void sort_grad_groups(int64_t dtype, const void* values, const void* grad, void* result, const IndexGroups& groups,
                      int64_t device, int64_t written, bool descending);
// As sort_grad_groups for the first min(k, gradient group size) ranks of
// every value group; the other elements are not written.
void topk_grad_groups(int64_t dtype, const void* values, const void* grad, void* result, int k,
                      const IndexGroups& value_groups, const IndexGroups& grad_groups, int64_t device, int64_t written,
                      bool largest);

}  // namespace gpu
}  // namespace kelto
