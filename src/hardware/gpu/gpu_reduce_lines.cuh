#pragma once
// GPU sums over the lines of a strided reduction (ReduceLines) in the host's
// blocked order, so both devices give the same bits: one thread per output
// element walks its line by the axis stride; a single long line is summed a
// block per thread and the block sums combined in block order.
#include "descriptors/descriptor_reduce.h"
#include "hardware/elementwise/blocked_sum.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_scratch.h"

namespace kelto {
namespace gpu {

// The term of line g at its position k: term(offset of that element, g).
template <typename Term>
struct LineTerm {
  Term term;
  int64_t base, stride, g;
  __host__ __device__ auto operator()(int64_t k) const { return term(base + k * stride, g); }
};

template <typename T>
struct ValueTerm {
  const T* data;
  __host__ __device__ T operator()(int64_t offset, int64_t) const { return data[offset]; }
};

template <typename A, typename Term>
__global__ void gpu_line_sums_kernel(ReduceLines lines, Term term, A* out) {
  const int64_t g = thread_index();
  if (g >= lines.count()) return;
  out[g] = element::blocked_sum_of<A>(lines.extent, LineTerm<Term>{term, lines.base(g), lines.inner, g});
}

template <typename A, typename Term>
__global__ void gpu_term_block_sums_kernel(Term term, int64_t n, A* sums, int64_t blocks) {
  const int64_t b = thread_index();
  if (b >= blocks) return;
  const int64_t begin = b * element::kSumBlock;
  const int64_t end = n - begin < element::kSumBlock ? n : begin + element::kSumBlock;
  sums[b] = element::block_sum_of<A>(begin, end, LineTerm<Term>{term, 0, 1, 0});
}

template <typename A>
__global__ void gpu_combine_block_sums_kernel(A* sums, int64_t blocks, A* out) {
  if (thread_index() == 0) out[0] = element::combine_block_sums(sums, blocks);
}

// out[g] = the blocked sum of the line of output g; `dtype` is A's code (for
// the scratch of a single long line).
template <typename A, typename Term>
void line_sums(const ReduceLines& lines, Term term, A* out, int64_t device, int64_t dtype) {
  if (lines.count() == 1 && lines.inner == 1 && lines.extent > element::kSumBlock) {
    const int64_t blocks = element::sum_block_count(lines.extent);
    PoolScratch sums(device, blocks, dtype);
    launch_fitted(gpu_term_block_sums_kernel<A, Term>, blocks, term, lines.extent, sums.template as<A>(), blocks);
    launch_fitted(gpu_combine_block_sums_kernel<A>, 1, sums.template as<A>(), blocks, out);
    return;
  }
  launch_fitted(gpu_line_sums_kernel<A, Term>, lines.count(), lines, term, out);
}

}  // namespace gpu
}  // namespace kelto
