/*
 * Declares reductions in two styles: forms that take only the input and return a result, and forms
 * that write into an out tensor under a ReduceDescriptor2. Maximum, minimum and their arg versions
 * have both under one name, so the argument list selects the overload. The L2 norm is also
 * overloaded, with one form taking count, extent and inner sizes directly.
 */
#pragma once
// GPU entry points of the reductions, sorts, norms, log-softmax and
// cumulative sums, with the arguments of their host twins.
#include <cstdint>
#include <vector>

#include "hardware/gpu/gpu_entry_point.h"

class Tensor;
// Used only by pointer here, so callers that build a descriptor must include its definition.
class ReduceDescriptor2;

// Without a descriptor the result comes back as a Tensor pointer, while the arg versions return a
// plain int64_t index.
KELTO_GPU_ENTRY(Tensor* gpu_max_dtypes(Tensor* in))
KELTO_GPU_ENTRY(Tensor* gpu_min_dtypes(Tensor* in))
KELTO_GPU_ENTRY(int64_t gpu_argmax_dtypes(Tensor* in))
KELTO_GPU_ENTRY(int64_t gpu_argmin_tempaltes(Tensor* in))
KELTO_GPU_ENTRY(void gpu_max_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd))
KELTO_GPU_ENTRY(void gpu_min_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd))
KELTO_GPU_ENTRY(void gpu_argmax_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd))
KELTO_GPU_ENTRY(void gpu_argmin_tempaltes(Tensor* in, Tensor* out, ReduceDescriptor2* rd))

KELTO_GPU_ENTRY(void gpu_sum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd))
KELTO_GPU_ENTRY(void gpu_mean_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd))
KELTO_GPU_ENTRY(void gpu_median_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd))
KELTO_GPU_ENTRY(void gpu_var_std_templates(Tensor* in, Tensor* out, bool unbiased, ReduceDescriptor2* rd,
                                           bool take_sqrt))
KELTO_GPU_ENTRY(void gpu_cumsum(Tensor* in, Tensor* out, ReduceDescriptor2* rd))
KELTO_GPU_ENTRY(void gpu_cumsumgrad(Tensor* grad, Tensor* result, ReduceDescriptor2* rd))
KELTO_GPU_ENTRY(void gpu_mean_all_grad(Tensor* out_grad, Tensor* result))

KELTO_GPU_ENTRY(void gpu_log_softmax_templates(Tensor* in, int axis, Tensor* out))
KELTO_GPU_ENTRY(void gpu_log_softmax_grad_templates(Tensor* out_grad, int axis, Tensor* out, Tensor* result))
KELTO_GPU_ENTRY(void gpu_l2_norm_templates(Tensor* in, Tensor* out))
KELTO_GPU_ENTRY(void gpu_l2_norm_templates(Tensor* in, int64_t count, int64_t extent, int64_t inner, float eps,
                                           Tensor* S, Tensor* N))
KELTO_GPU_ENTRY(void gpu_l2_norm_backward_templates(int64_t count, int64_t extent, int64_t inner, float eps, Tensor* x,
                                                    Tensor* grad, Tensor* S, Tensor* out))

KELTO_GPU_ENTRY(void gpu_sort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable))
