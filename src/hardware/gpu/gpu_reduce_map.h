#pragma once
// The grouped index map of a reduction descriptor on the GPU (numel(input)
// int32 offsets, group g at entries g*k .. g*k + k - 1), for the sorts, and
// the strided line means the variance shares with the mean.
#include <cstdint>

class Tensor;
class ReduceDescriptor2;

// Uploads rd's grouped map to the current GPU the first time (the descriptor
// keeps the device copy and drops the host one); later calls do nothing.
void gpu_initialize_rd(ReduceDescriptor2* rd, Tensor* in, Tensor* out, bool layout);

struct ReduceLines;

// The means of the strided lines of `lines` into out (one per output
// element), in the host's blocked order; float and complex element types,
// `dtype` being the element type's code.
template <typename T>
void gpu_mean_lines(const T* in, T* out, const ReduceLines& lines, int64_t device, int64_t dtype);
