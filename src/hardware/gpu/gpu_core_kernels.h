#pragma once
// Launchers of the selection, advanced-indexing and join kernels. Pointers
// are device memory of the current GPU; `dtype` is the element type of the
// moved elements.
#include <cstdint>

#include "descriptors/selection_walk.h"
#include "hardware/elementwise/broadcast_geometry.h"

namespace kelto {
namespace gpu {

// ---- selection through a walk (its offset table on the device)
enum class SelectionMove {
  kRead,       // part[j] = full[offset of j]
  kWrite,      // full[offset of j] = part[j], the later j winning where positions repeat
  kAccumulate  // full[offset of j] += part[j]
};
// n selected elements; `distinct`: no position is selected twice.
void launch_selection(SelectionMove move, int64_t dtype, void* full, void* part, int64_t n, const SelectionWalk& w,
                      bool distinct);
// full[offset of j] = *element (one element of the dtype, in host memory) for
// the n selected elements.
void launch_selection_fill(int64_t dtype, void* full, const void* element, int64_t n, const SelectionWalk& w);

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
