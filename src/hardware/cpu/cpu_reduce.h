#pragma once
// Host reductions: extrema and their positions, sums, means, variance and
// standard deviation, median, cumulative sums, 2-D axis sums, log-softmax,
// flips and L2 norms. Callers have checked devices, shapes and dtypes and
// allocated the outputs; the kernels select the element type by the first
// tensor's dtype code.
#include <cstdint>
#include <vector>

class Tensor;
class ReduceDescriptor2;

// Whole tensor: a new 0-d tensor of the input's dtype on its device. Real
// dtypes; others raise "Invalid data type".
Tensor* cpu_max_dtypes(Tensor* in);
Tensor* cpu_min_dtypes(Tensor* in);
// Whole tensor: the flat index of the first maximum (minimum).
int64_t cpu_argmax_dtypes(Tensor* in);
int64_t cpu_argmin_dtypes(Tensor* in);
// Per group: the value (input dtype) or the position inside the group (int32).
void cpu_max_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void cpu_min_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void cpu_argmax_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void cpu_argmin_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd);

// Per group, or the whole tensor into out[0] when rd is null. A sum writes
// the input's dtype, or int64 for a bool or integer input.
void cpu_sum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void cpu_mean_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
// Every element of out becomes grad[0] / numel(out); floating and complex.
void cpu_mean_all_grad(Tensor* grad, Tensor* out);
// Variance (or, with `take_sqrt`, standard deviation); complex inputs give
// real results. Per group, or the whole tensor when rd is null.
void cpu_var_std_templates(Tensor* in, Tensor* out, bool unbiased, ReduceDescriptor2* rd, bool take_sqrt);
void cpu_median_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
// Inclusive prefix sums within every group (one pass per group).
void cpu_cumsum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
// Adds the inclusive suffix sums of every group of grad into result.
void cpu_cumsumgrad_templates(Tensor* grad, Tensor* result, ReduceDescriptor2* rd);
// Column sums (axis 0) or row sums (any other axis) of a 2-D input.
void cpu_reduce_sum2D_templates(Tensor* in, Tensor* out, int axis, int accumulate);

void cpu_log_softmax_templates(Tensor* in, int axis, Tensor* out);
void cpu_log_softmax_grad_templates(Tensor* out_grad, int axis, Tensor* out, Tensor* result);
void cpu_flip_templates(Tensor* in, Tensor* out, std::vector<int>& axes);
// Whole-tensor norm into out[0].
void cpu_l2_norm_templates(Tensor* in, Tensor* out);
// Norms along one axis: for each of `count` slices of `extent` elements spaced
// `inner` apart, S = the sum of squared magnitudes and N = sqrt(max(eps, S)).
void cpu_l2_norm_templates(Tensor* in, int64_t count, int64_t extent, int64_t inner, float eps, Tensor* S, Tensor* N);
void cpu_l2_norm_backward_templates(int64_t count, int64_t extent, int64_t inner, float eps, Tensor* x, Tensor* grad,
                                    Tensor* S, Tensor* out);
