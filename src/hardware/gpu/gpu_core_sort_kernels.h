#pragma once
// Per-group device sorts of sort, argsort and the sort and top-k gradients.
// Pointers are device memory of the current GPU; scratch buffers come from
// the pool of `device` (a device code); `written` is the element count of the
// tensor written (nothing runs when it is 0), and every launch covers the
// groups' elements once. Each refuses a dtype other than the real ones (0 to
// 7) with "Invalid data type".
#include <cstdint>
#include <vector>

namespace kelto {
namespace gpu {

using IndexGroups = std::vector<std::vector<int32_t>>;

// The values of every group, sorted, written to the group's offsets of `out`.
void sort_groups(int64_t dtype, const void* in, void* out, const IndexGroups& groups, int64_t device, int64_t written,
                 bool descending, bool stable);
// The in-group positions of every group's sorted elements, likewise.
void argsort_groups(int64_t dtype, const void* in, int64_t* out, const IndexGroups& groups, int64_t device,
                    int64_t written, bool descending, bool stable);
// result[group[order[i]]] = grad[group[i]]: the gradient of the i-th sorted
// element reaches the element that sorted i-th.
void sort_grad_groups(int64_t dtype, const void* values, const void* grad, void* result, const IndexGroups& groups,
                      int64_t device, int64_t written, bool descending);
// As sort_grad_groups for the first min(k, gradient group size) ranks of
// every value group; the other elements are not written.
void topk_grad_groups(int64_t dtype, const void* values, const void* grad, void* result, int k,
                      const IndexGroups& value_groups, const IndexGroups& grad_groups, int64_t device, int64_t written,
                      bool largest);

}  // namespace gpu
}  // namespace kelto
