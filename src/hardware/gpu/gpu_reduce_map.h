#pragma once
// The grouped index map of a reduction descriptor on the GPU: numel(input)
// int32 offsets, group g at entries g*k .. g*k + k - 1.
#include <cstdint>

class Tensor;
class ReduceDescriptor2;

// Uploads rd's grouped map to the current GPU the first time (the descriptor
// keeps the device copy and drops the host one); later calls do nothing.
void gpu_initialize_rd(ReduceDescriptor2* rd, Tensor* in, Tensor* out, bool layout);

// Means of n groups of k elements through the grouped map (CUDA_GET_BLOCKS
// of n blocks); float and complex element types.
template <typename T>
void gpu_mean_groups(T* in, T* out, int* map, int64_t n, int k);
