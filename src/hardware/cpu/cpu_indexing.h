#pragma once
// Host kernels of integer-array indexing, gather and scatter along an axis,
// and the coordinates of non-zero elements.
#include <cstdint>
#include <vector>

class Tensor;

// The eight arguments of every advanced-indexing kernel: the first tensor, N
// index tuples over M indexed dimensions addressing blocks of K elements, the
// extents and strides of the indexed dimensions, the int32 index tensor
// (dimension-major: value of tuple k in dimension d at d * N + k) and the last
// tensor. Offsets wrap a negative index once.
void cpu_adv_indexing_templates(Tensor* full, int N, int M, int K, std::vector<int64_t>& mshape,
                                std::vector<int32_t>& strides, Tensor* indices, Tensor* packed);
void cpu_set_adv_indexing_templates_impl(Tensor* full, int N, int M, int K, std::vector<int64_t>& mshape,
                                         std::vector<int32_t>& strides, Tensor* indices, Tensor* packed);
void cpu_adv_indexing_grad_templates_impl(Tensor* packed_grad, int N, int M, int K, std::vector<int64_t>& mshape,
                                          std::vector<int32_t>& strides, Tensor* indices, Tensor* full_grad);
void cpu_set_adv_indexing_grad_templates_impl(Tensor* full_grad, int N, int M, int K, std::vector<int64_t>& mshape,
                                              std::vector<int32_t>& strides, Tensor* indices, Tensor* packed_grad);
// The flat offset of tuple k, in 64 bits.
int64_t adv_indexing_offset(const int32_t* indices, int N, int M, const std::vector<int64_t>& mshape,
                            const std::vector<int32_t>& strides, int k);

// [outer, extent, inner] around an axis.
std::vector<int64_t> GetFlatShapeForGatherCPU(const std::vector<int64_t>& shape, int axis);

// Index values along the axis must lie in [0, extent); the forward kernels
// refuse others with "Not valid index value for gather axis." (scatter alike).
void cpu_gather_templates(Tensor* input, Tensor* index, int axis, Tensor* output);
void cpu_scatter_templates(Tensor* self, Tensor* src, Tensor* index, int axis, Tensor* output);
void cpu_gather_grad_templates(Tensor* out_grad, Tensor* index, int axis, Tensor* input_grad);
void cpu_scatter_grad_templates(Tensor* grad, Tensor* index, Tensor* result, int axis, bool if_src_grad);

// A new int64 host tensor [count, rank] of the coordinates of the non-zero
// elements in row-major order.
Tensor* cpu_nonzero_dtypes(Tensor* input);
