#pragma once
// The kelto:: layer of the reductions, sorts, cumulative sums, top-k and
// log-softmax: device routing to the host kernels or GPU entry points, and
// the composite operations that build their own results.
#include <cstdint>
#include <vector>

class Tensor;
class ReduceDescriptor2;

namespace kelto {

// Device routing. A null descriptor means the whole tensor where the kernel
// supports it.
void sum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void mean_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void median_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void max_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void var_std_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool unbiased, bool take_sqrt);
void cumsum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
void cumsumgrad_templates(Tensor* grad, Tensor* result, ReduceDescriptor2* rd);
void sort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable);
void argsort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable);
void sort_grad_templates(Tensor* values, Tensor* grad, Tensor* result, ReduceDescriptor2* rd, bool descending,
                         bool stable);
void topk_grad_templates(Tensor* values, Tensor* grad, Tensor* result, int k, ReduceDescriptor2* rd_values,
                         ReduceDescriptor2* rd_grad, bool largest);
void log_softmax_templates(Tensor* input, Tensor* result, int axis);
void log_softmax_grad_templates(Tensor* out_grad, int axis, Tensor* out, Tensor* result);

// Composite operations along one axis; each returns a new tensor.
Tensor* cumsum_templates(Tensor* A, int axis);
Tensor* cumsumgrad_templates(Tensor* grad, int axis);
Tensor* topk_templates(Tensor* A, int k, int axis, bool descending);
Tensor* argtopk_templates(Tensor* A, int k, int axis, bool descending);
Tensor* topk_grad_templates(Tensor* A, Tensor* grad, int k, int axis, bool descending);
Tensor* sort_grad_templates(Tensor* A, Tensor* grad, int axis, bool descending, bool stable);
Tensor* log_softmax_templates(Tensor* input, int axis);
Tensor* log_softmax_grad_templates(Tensor* out_grad, Tensor* out, int axis);
// Zeros of `shape` filled with out_grad[0] / numel on floating and complex dtypes.
Tensor* mean_all_grad(Tensor* out_grad, const std::vector<int64_t>& shape);

}  // namespace kelto
