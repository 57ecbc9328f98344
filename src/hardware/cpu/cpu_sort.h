#pragma once
// Host sorts along the groups of a ReduceDescriptor2 (or over the whole
// tensor when it is null) and the gradients of sort and top-k. Real dtypes;
// others raise "Invalid data type". NaN sorts after every number in ascending
// order and before every number in descending order.
class Tensor;
class ReduceDescriptor2;

void cpu_sort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable);
// int64 positions within each group (flat indices without a descriptor).
void cpu_argsort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable);
// Routes grad (ordered as the sorted values) back to the unsorted positions.
void cpu_sort_grad_templates(Tensor* values, Tensor* grad, Tensor* result, ReduceDescriptor2* rd, bool descending,
                             bool stable);
// Routes the k gradient values of every group to the positions top-k chose.
void cpu_topk_grad_templates(Tensor* values, Tensor* grad, Tensor* result, int k, ReduceDescriptor2* rd_values,
                             ReduceDescriptor2* rd_grad, bool largest);
