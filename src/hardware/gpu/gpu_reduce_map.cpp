/*
 * Moves a reduction descriptor's index map from host to GPU memory once, building the host map
 * first if it is missing; a non-null gpu_index_map marks the work as done.
 */
#include "hardware/gpu/gpu_reduce_map.h"

#include <cstdint>

#include "descriptors/descriptor_reduce.h"
#include "hardware/gpu/gpu_tensor.h"
#include "tensor/tensor.h"

void gpu_initialize_rd(ReduceDescriptor2* rd, Tensor* in, Tensor*, bool layout) {
  if (rd->gpu_index_map != nullptr) return;
  const size_t bytes = 4 * static_cast<size_t>(static_cast<uint32_t>(static_cast<int32_t>(in->numel)));
  if (rd->index_map == nullptr) rd->build_map(layout);
  void* device_map = nullptr;
  check_cuda(cudaMalloc(&device_map, bytes), "create map");
  rd->gpu_index_map = static_cast<int32_t*>(device_map);
  check_cuda(cudaDeviceSynchronize(), "create");
  check_cuda(cudaMemcpy(device_map, rd->index_map, bytes, cudaMemcpyHostToDevice), "copy map");
  check_cuda(cudaDeviceSynchronize(), "copy");
  // The synchronisation above has finished the copy, so nothing still reads the host array.
  delete[] rd->index_map;
  rd->index_map = nullptr;
}
