#pragma once
// Launchers of the selection, advanced-indexing and join kernels. Pointers
// are device memory of the current GPU; `dtype` is the element type of the
// moved elements.
#include <cstdint>

#include "hardware/elementwise/broadcast_geometry.h"

namespace kelto {
namespace gpu {

// ---- selection through a device index map (n entries)
// second[i] = first[map[i]], fitted launch.
void launch_select(int64_t dtype, const void* first, void* second, int64_t n, const int32_t* map);
// full[map[i]] += part[i], fitted launch (one in-order thread for integer and bool elements).
void launch_select_accumulate(int64_t dtype, const void* part, void* full, int64_t n, const int32_t* map);
// first[map[i]] = second[i], full-block launch.
void launch_set_select(int64_t dtype, void* first, const void* second, int64_t n, const int32_t* map);
// second[i] = first[map[i]] into the zeroed value gradient, full-block launch.
void launch_set_select_grad(int64_t dtype, const void* first, void* second, int64_t n, const int32_t* map);

// ---- advanced indexing: N tuples of M components, blocks of K elements
enum class AdvIndexing { kRead, kWrite, kReadGrad, kWriteGrad };
void launch_adv_indexing(AdvIndexing op, int64_t dtype, void* first, int N, int M, int K, const int64_t* mshape,
                         const int32_t* strides, const int32_t* indices, void* last);

// ---- flips, tiles, broadcasts and joins
void launch_flip(int64_t dtype, int n, const void* in, void* out, const int64_t* shape, const int32_t* strides,
                 const int32_t* axes, int naxes, int ndim);
// out[i] = in[offset of i as operand a of g], full-block launch over n (none for n == 0).
void launch_strided_copy(int64_t dtype, const void* in, void* out, int64_t n, const element::CopyGeometry& g);
// One input's slabs into the output, full-block launch over its count.
void launch_concat(int64_t dtype, const void* in, void* out, long long count, long long offset, long long slab,
                   long long out_slab);

}  // namespace gpu
}  // namespace kelto
