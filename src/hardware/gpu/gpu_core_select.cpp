// Reads, writes and gradients of GPU tensors through a selection
// descriptor's index map, which is uploaded once per descriptor.
#include "descriptors/descriptor_tensor.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_core_kernels.h"
#include "hardware/gpu/gpu_tensor.h"
#include "tensor/tensor.h"

namespace {

// Gives the descriptor a device copy of its first n map entries unless it has
// one; `synchronise` adds the checked waits of the write gradient.
void upload_index_map(TensorDescriptor* desc, int64_t n, bool synchronise) {
  if (desc->gpu_index_map != nullptr) return;
  const size_t bytes = static_cast<size_t>(n) * sizeof(int32_t);
  void* copy = nullptr;
  check_cuda(cudaMalloc(&copy, bytes), "create address mapping");
  desc->gpu_index_map = static_cast<int32_t*>(copy);
  if (synchronise) check_cuda(cudaDeviceSynchronize(), "create");
  check_cuda(cudaMemcpy(copy, desc->index_map, bytes, cudaMemcpyHostToDevice), "copy address mapping");
  if (synchronise) check_cuda(cudaDeviceSynchronize(), "copy");
}

// The reads keep only the device copy.
void upload_and_release(Tensor* selection, TensorDescriptor* desc) {
  if (desc->gpu_index_map != nullptr) return;
  upload_index_map(desc, selection->Size(), false);
  delete[] desc->index_map;
  desc->index_map = nullptr;
}

void read(Tensor* full, Tensor* selection, TensorDescriptor* desc) {
  cudaSetDevice(full->gpu_index);
  upload_and_release(selection, desc);
  kelto::gpu::launch_select(full->dtype, full->getRawData(), selection->getRawData(), selection->Size(),
                            desc->gpu_index_map);
}

}  // namespace

void gpu_select_templates(Tensor* in, Tensor* out, SelDescriptor* desc) { read(in, out, desc); }

void gpu_selectV2_templates(Tensor* in, Tensor* out, SelDescriptorV2* desc) { read(in, out, desc); }

// Every dtype, as on the host.
void gpu_selectV2_bp_templates(Tensor* out_grad, Tensor* in_grad, SelDescriptorV2* desc) {
  cudaSetDevice(out_grad->gpu_index);
  upload_index_map(desc, out_grad->Size(), false);
  kelto::gpu::launch_select_accumulate(out_grad->dtype, out_grad->getRawData(), in_grad->getRawData(),
                                       out_grad->Size(), desc->gpu_index_map);
}

void gpu_set_selectv2_templates(Tensor* target, Tensor* source, SelDescriptorV2* desc) {
  cudaSetDevice(target->gpu_index);
  upload_index_map(desc, source->Size(), false);
  kelto::gpu::launch_set_select(target->dtype, target->getRawData(), source->getRawData(), source->Size(),
                                desc->gpu_index_map);
}

void gpu_set_selectv2_grad_templates(Tensor* out_grad, Tensor* source_grad, SelDescriptorV2* desc) {
  cudaSetDevice(out_grad->gpu_index);
  upload_index_map(desc, source_grad->Size(), true);
  kelto::gpu::launch_set_select_grad(out_grad->dtype, out_grad->getRawData(), source_grad->getRawData(),
                                     source_grad->Size(), desc->gpu_index_map);
  check_cuda(cudaDeviceSynchronize(), "gpu_set_selectv2_grad_templates_impl");
}
