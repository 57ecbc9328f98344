// Advanced indexing of GPU tensors, its assignment form and both gradients.
// The indices were range-checked by the caller before any of these runs.
#include <memory>

#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_core_device_table.h"
#include "hardware/gpu/gpu_core_kernels.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

// Shared path of the four entry points below. The tuples in indices address first, whose GPU and
// dtype govern the call, while last holds the gathered or supplied blocks and is treated as the
// same dtype.
void adv_indexing(kelto::gpu::AdvIndexing op, Tensor* first, int N, int M, int K, std::vector<int64_t>& mshape,
                  std::vector<int32_t>& strides, Tensor* indices, Tensor* last) {
  cudaSetDevice(first->gpu_index);
  // Both tables are locals, so their device memory is held until the launch has been issued. The
  // dtype given here has to match the type asked of get below: 64-bit extents, 32-bit strides.
  kelto::gpu::DeviceTable extents(first, mshape, kelto::kInt64);
  kelto::gpu::DeviceTable steps(first, strides, kelto::kInt32);
  // The index data is cast to int32 without a dtype test, so callers must pass an int32 index
  // tensor.
  kelto::gpu::launch_adv_indexing(op, first->dtype, first->getRawData(), N, M, K, extents.get<int64_t>(),
                                  steps.get<int32_t>(), static_cast<const int32_t*>(indices->getRawData()),
                                  last->getRawData());
}

}  // namespace

// The letters shift on the way down: K, D, B here arrive as N, M, K. With K = 5, D = 2, B = 6 the
// kernel handles five tuples of two components, each moving a block of six elements.
void gpu_adv_indexing_templates(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                std::vector<int32_t>& strides, Tensor* index, Tensor* other) {
  adv_indexing(kelto::gpu::AdvIndexing::kRead, data, K, D, B, extents, strides, index, other);
}

void gpu_set_adv_indexing_templates_impl(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                         std::vector<int32_t>& strides, Tensor* index, Tensor* other) {
  adv_indexing(kelto::gpu::AdvIndexing::kWrite, data, K, D, B, extents, strides, index, other);
}

// Every dtype, as on the host.
void gpu_adv_indexing_grad_templates_impl(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                          std::vector<int32_t>& strides, Tensor* index, Tensor* other) {
  adv_indexing(kelto::gpu::AdvIndexing::kReadGrad, data, K, D, B, extents, strides, index, other);
}

void gpu_set_adv_indexing_grad_templates_impl(Tensor* data, int K, int D, int B, std::vector<int64_t>& extents,
                                              std::vector<int32_t>& strides, Tensor* index, Tensor* other) {
  adv_indexing(kelto::gpu::AdvIndexing::kWriteGrad, data, K, D, B, extents, strides, index, other);
}
