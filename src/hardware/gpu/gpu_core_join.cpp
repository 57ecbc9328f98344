// Flips, tiles, broadcasts and concatenation of GPU tensors.
#include <algorithm>
#include <vector>

#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_blocks.h"
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_core_device_table.h"
#include "hardware/gpu/gpu_core_kernels.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/shape_helpers.h"

using kelto::gpu::DeviceTable;

void gpu_flip_templates(Tensor* in, Tensor* out, std::vector<int>& axes) {
  // A negative axis counts from the end; an axis listed several times is
  // reversed once, as on the host; entries naming no axis do nothing.
  std::vector<int32_t> normalised;
  for (int a : axes) {
    const int32_t axis = a < 0 ? a + in->ndim : a;
    if (std::find(normalised.begin(), normalised.end(), axis) == normalised.end()) normalised.push_back(axis);
  }
  // The flip kernel counts and strides in 32 bits.
  kelto::gpu::require_32_bit_count(in->Size());
  cudaSetDevice(in->gpu_index);
  DeviceTable shape(in, in->shape, kelto::kInt64);
  DeviceTable strides(in, in->strides, kelto::kInt32);
  DeviceTable axis_table(in, normalised, kelto::kInt32);
  kelto::gpu::launch_flip(in->dtype, static_cast<int>(in->Size()), in->getRawData(), out->getRawData(),
                          shape.get<int64_t>(), strides.get<int32_t>(), axis_table.get<int32_t>(),
                          static_cast<int>(normalised.size()), in->ndim);
}

void gpu_strided_copy(Tensor* in, Tensor* out, const kelto::element::CopyGeometry& g) {
  cudaSetDevice(in->gpu_index);
  kelto::gpu::launch_strided_copy(in->dtype, in->getRawData(), out->getRawData(), out->Size(), g);
}

// Output coordinate c along axis d reads input coordinate c mod the padded extent.
void gpu_tile_templates(Tensor* in, Tensor* out, int64_t, std::vector<int64_t> padded_shape) {
  gpu_strided_copy(in, out, kelto::utils::repeat_geometry(padded_shape, out->shape));
}

void gpu_expand_templates(Tensor* src, Tensor* dst) {
  gpu_strided_copy(src, dst, kelto::utils::repeat_geometry(src->shape, dst->shape));
}

void gpu_concat_templates(std::vector<Tensor*> inputs, Tensor* output, unsigned axis) {
  if (inputs.empty()) return;
  cudaSetDevice(output->gpu_index);
  const long long out_slab = static_cast<long long>(output->strides[axis]) * output->shape[axis];
  long long offset = 0, previous_slab = 0;
  for (Tensor* in : inputs) {
    offset += previous_slab;
    const long long slab = static_cast<long long>(in->strides[axis]) * in->shape[axis];
    previous_slab = slab;
    kelto::gpu::launch_concat(output->dtype, in->getRawData(), output->getRawData(), in->Size(), offset, slab,
                              out_slab);
  }
}
