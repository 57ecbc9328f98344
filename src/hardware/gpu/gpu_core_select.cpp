// Reads, writes and gradients of GPU tensors through a selection
// descriptor's layout; the offsets of listed axes (one per listed position)
// go to the device for the call.
#include "descriptors/descriptor_tensor.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_core_device_table.h"
#include "hardware/gpu/gpu_core_kernels.h"
#include "hardware/gpu/gpu_tensor.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using kelto::gpu::SelectionMove;

void move_through(SelectionMove move, Tensor* full, Tensor* part, const SelectionLayout& layout) {
  cudaSetDevice(full->gpu_index);
  // Stays in scope across the launch because the walk built below carries a pointer into this
  // table.
  kelto::gpu::DeviceTable offsets(full, layout.offsets(), kelto::kInt64);
  kelto::gpu::launch_selection(move, full->dtype, full->getRawData(), part->getRawData(), layout.count,
                               layout.walk_with(offsets.get<int64_t>()), layout.distinct);
}

}  // namespace

void gpu_select_templates(Tensor* in, Tensor* out, SelDescriptor* desc) {
  move_through(SelectionMove::kRead, in, out, desc->layout);
}

void gpu_selectV2_templates(Tensor* in, Tensor* out, SelDescriptorV2* desc) {
  move_through(SelectionMove::kRead, in, out, desc->layout);
}

// Every dtype, as on the host.
void gpu_selectV2_bp_templates(Tensor* out_grad, Tensor* in_grad, SelDescriptorV2* desc) {
  // The operands swap places: the input's gradient is the full side and the output's the packed
  // one. Accumulating lets a position selected twice receive both contributions.
  move_through(SelectionMove::kAccumulate, in_grad, out_grad, desc->layout);
}

void gpu_set_selectv2_templates(Tensor* target, Tensor* source, SelDescriptorV2* desc) {
  move_through(SelectionMove::kWrite, target, source, desc->layout);
}

// element points to host memory holding one value already in the target's dtype. No distinct flag
// is needed: repeated positions receive the same value, so write order cannot matter.
void gpu_fill_selectv2_templates(Tensor* target, const void* element, SelDescriptorV2* desc) {
  const SelectionLayout& layout = desc->layout;
  cudaSetDevice(target->gpu_index);
  kelto::gpu::DeviceTable offsets(target, layout.offsets(), kelto::kInt64);
  kelto::gpu::launch_selection_fill(target->dtype, target->getRawData(), element, layout.count,
                                    layout.walk_with(offsets.get<int64_t>()));
}

// Assignment copied source elements to the selected positions, so the source's gradient is a plain
// read of out_grad at those positions.
void gpu_set_selectv2_grad_templates(Tensor* out_grad, Tensor* source_grad, SelDescriptorV2* desc) {
  move_through(SelectionMove::kRead, out_grad, source_grad, desc->layout);
  check_cuda(cudaDeviceSynchronize(), "gpu_set_selectv2_grad_templates_impl");
}
