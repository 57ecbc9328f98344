/*
 * Provides the reduction, sorting, norm and log-softmax entry points for a build without GPU
 * support. All of them end in the std::runtime_error thrown by gpu_unavailable, so no result is
 * ever produced.
 */
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_unavailable.h"

// There is no return statement although a value is promised. That holds only because
// gpu_unavailable always throws; if it ever returned, control would run off the end, which is
// undefined behaviour.
Tensor* gpu_max_dtypes(Tensor*) { gpu_unavailable("gpu_max_dtypes"); }
Tensor* gpu_min_dtypes(Tensor*) { gpu_unavailable("gpu_min_dtypes"); }
int64_t gpu_argmax_dtypes(Tensor*) { gpu_unavailable("gpu_argmax_dtypes"); }
int32_t gpu_argmin_tempaltes(Tensor*) { gpu_unavailable("gpu_argmin_tempaltes"); }
// The descriptor overloads share names with the whole-tensor versions above but return void, so
// the argument list alone selects between them.
void gpu_max_dtypes(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_max_dtypes"); }
void gpu_min_dtypes(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_min_dtypes"); }
void gpu_argmax_dtypes(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_argmax_dtypes"); }
void gpu_argmin_tempaltes(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_argmin_tempaltes"); }
void gpu_sum_templates(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_sum_templates"); }
void gpu_mean_templates(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_mean_templates"); }
void gpu_median_templates(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_median_templates"); }
void gpu_var_std_templates(Tensor*, Tensor*, bool, ReduceDescriptor2*, bool) { gpu_unavailable("gpu_var_std_templates"); }
void gpu_cumsum(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_cumsum"); }
void gpu_cumsumgrad(Tensor*, Tensor*, ReduceDescriptor2*) { gpu_unavailable("gpu_cumsumgrad"); }
void gpu_mean_all_grad(Tensor*, Tensor*) { gpu_unavailable("gpu_mean_all_grad"); }
void gpu_log_softmax_templates(Tensor*, int, Tensor*) { gpu_unavailable("gpu_log_softmax_templates"); }
void gpu_log_softmax_grad_templates(Tensor*, int, Tensor*, Tensor*) { gpu_unavailable("gpu_log_softmax_grad_templates"); }
void gpu_l2_norm_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_l2_norm_templates"); }
// Overload resolution tells this from the two-tensor form by the sizes and the float, and both
// report the same name.
void gpu_l2_norm_templates(Tensor*, int64_t, int64_t, int64_t, float, Tensor*, Tensor*) { gpu_unavailable("gpu_l2_norm_templates"); }
void gpu_l2_norm_backward_templates(int64_t, int64_t, int64_t, float, Tensor*, Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_l2_norm_backward_templates"); }
void gpu_sort_templates(Tensor*, Tensor*, ReduceDescriptor2*, bool, bool) { gpu_unavailable("gpu_sort_templates"); }
