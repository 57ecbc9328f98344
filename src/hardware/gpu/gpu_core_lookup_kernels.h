#pragma once
// Launchers of the embedding lookup kernels and the device index check.
// Pointers are device memory of the current GPU; R is float or double.
#include <cstdint>

namespace kelto {
namespace gpu {

// The smallest and largest of k int64 indices (k >= 1); blocks until known.
void index_range(const int64_t* indices, int64_t k, int64_t* smallest, int64_t* largest);
// out row r = table row indices[r] (D elements a row); waits for the device.
template <typename R>
void launch_lookup(R* out, const R* table, const int64_t* indices, int64_t N, int64_t K, int64_t D);
// table_grad row indices[r] += out_grad row r; waits for the device.
template <typename R>
void launch_lookup_grad(R* table_grad, const R* out_grad, const int64_t* indices, int64_t N, int64_t K, int64_t D);

}  // namespace gpu
}  // namespace kelto
