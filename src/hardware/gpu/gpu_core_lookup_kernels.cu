// Embedding lookup kernels. The lookup: 8 blocks of 128 x 8 threads; each y
// lane walks rows in steps of 64, each x lane the row's columns in steps of
// 128. Its gradient: one thread per column adds the rows in order, so rows
// naming one table entry add in the host's order whatever the scheduling.
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/extrema.h>

#include "hardware/gpu/gpu_core_kernel_frame.cuh"
#include "hardware/gpu/gpu_core_lookup_kernels.h"
#include "hardware/gpu/gpu_tensor.h"

namespace kelto {
namespace gpu {
namespace {

constexpr unsigned kColumnThreads = 128;
constexpr unsigned kRowThreads = 8;
constexpr unsigned kLookupBlocks = 8;
constexpr long long kRowStep = kRowThreads * kLookupBlocks;

template <typename R>
__global__ void gpu_lookup_impl_kernel(R* out, const R* table, const int64_t* indices, long long, long long K,
                                       long long D) {
  for (long long row = blockIdx.x + threadIdx.y * kLookupBlocks; row < K; row += kRowStep) {
    const long long id = indices[row];
    for (long long col = threadIdx.x; col < D; col += kColumnThreads) out[row * D + col] = table[id * D + col];
  }
}

template <typename R>
__global__ void gpu_lookup_grad_impl_kernel(R* table_grad, const R* out_grad, const int64_t* indices, long long,
                                            long long K, long long D) {
  const long long col = element_index();
  if (col >= D) return;
  for (long long row = 0; row < K; ++row) {
    R& entry = table_grad[indices[row] * D + col];
    entry = entry + out_grad[row * D + col];
  }
}

const dim3 kLookupGrid(kLookupBlocks), kLookupBlock(kColumnThreads, kRowThreads);

}  // namespace

void index_range(const int64_t* indices, int64_t k, int64_t* smallest, int64_t* largest) {
  thrust::device_ptr<const int64_t> first(indices);
  const auto extremes = thrust::minmax_element(thrust::device, first, first + k);
  check_cuda(cudaMemcpy(smallest, extremes.first.get(), sizeof(int64_t), cudaMemcpyDeviceToHost),
             "just_embedding_input_if_valid_impl");
  check_cuda(cudaMemcpy(largest, extremes.second.get(), sizeof(int64_t), cudaMemcpyDeviceToHost),
             "just_embedding_input_if_valid_impl");
}

template <typename R>
void launch_lookup(R* out, const R* table, const int64_t* indices, int64_t N, int64_t K, int64_t D) {
  gpu_launch(gpu_lookup_impl_kernel<R>, kLookupGrid, kLookupBlock, out, table, indices, static_cast<long long>(N),
             static_cast<long long>(K), static_cast<long long>(D));
  check_cuda(cudaDeviceSynchronize(), "gpu_lookup_templates");
}

template <typename R>
void launch_lookup_grad(R* table_grad, const R* out_grad, const int64_t* indices, int64_t N, int64_t K, int64_t D) {
  if (D > 0) {
    const LaunchGeometry g = fitted_launch(D);
    gpu_launch(gpu_lookup_grad_impl_kernel<R>, g.grid, g.block, table_grad, out_grad, indices,
               static_cast<long long>(N), static_cast<long long>(K), static_cast<long long>(D));
  }
  check_cuda(cudaDeviceSynchronize(), "gpu_lookup_grad_impl_kernel");
}

template void launch_lookup<float>(float*, const float*, const int64_t*, int64_t, int64_t, int64_t);
template void launch_lookup<double>(double*, const double*, const int64_t*, int64_t, int64_t, int64_t);
template void launch_lookup_grad<float>(float*, const float*, const int64_t*, int64_t, int64_t, int64_t);
template void launch_lookup_grad<double>(double*, const double*, const int64_t*, int64_t, int64_t, int64_t);

}  // namespace gpu
}  // namespace kelto
