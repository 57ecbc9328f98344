/*
 * Sends reductions, sorts, cumulative sums, top-k and log-softmax to host or GPU kernels, and
 * builds whole operations on top. The code has two layers: routing overloads take an output the
 * caller has allocated and pick a kernel by device, while composite operations allocate the result
 * themselves, with whatever checks and descriptors they need, before a kernel runs. Top-k values
 * and positions come from a sort into a scratch tensor whose leading part is then copied out.
 * Composite results sit in a unique_ptr until release(), so an exception midway frees them;
 * afterwards the caller owns the raw pointer.
 */
#include "tensor/tensor_utils_reduce.h"

#include <memory>
#include <string>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/cpu_reduce.h"
#include "hardware/cpu/cpu_sort.h"
#include "hardware/gpu/gpu_core_sort.h"
#include "hardware/gpu/gpu_reduce.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_create.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace kelto {
namespace {

enum class Route { kHost, kGpu };

// Both tensors on the host, or both on one GPU; anything else would leave the
// caller's output unwritten (or hand a kernel another GPU's memory), so it is
// refused.
Route pair_route(Tensor* a, Tensor* b) {
  if (a->isCPU() && b->isCPU()) return Route::kHost;
  if (a->isGPU() && b->device == a->device) return Route::kGpu;
  // Control has to leave through ErrorMsg here, since no Route is returned after it.
  ErrorMsg("Tensors in different devices");
}

// Looks at one tensor only, so a caller that also passes an output must have placed it on the same
// device.
Route lead_route(Tensor* a) {
  if (a->isCPU()) return Route::kHost;
  if (a->isGPU()) return Route::kGpu;
  ErrorMsg("Invalid device");
}

// A negative axis counts from the end once; the result must lie in [0, rank).
int checked_axis(Tensor* t, int axis, const char* file, int line, const char* func) {
  // With rank 3, axis -1 becomes 2 and -3 becomes 0, while -4 becomes -1 and is refused. Rank 0
  // has no valid axis, so any value fails.
  const int rank = t->ndim;
  const int wrapped = axis < 0 ? axis + rank : axis;
  if (wrapped < 0 || wrapped >= rank) {
    ErrorMsg("axis larger than max dim " + std::to_string(static_cast<unsigned>(rank)), file_location(file, line, func));
  }
  return wrapped;
}
// A macro so that the file, line and function in the error are those of the calling operation, not
// of the helper.
#define KELTO_CHECKED_AXIS(t, axis) checked_axis(t, axis, __FILE__, __LINE__, __func__)

// With `groups` false the descriptor holds no index groups: the strided
// cumulative-sum kernels need only its shape and axis.
std::unique_ptr<ReduceDescriptor2> axis_descriptor(Tensor* t, int axis, const std::vector<int64_t>& shape,
                                                   bool groups = true) {
  auto rd = std::make_unique<ReduceDescriptor2>(std::vector<int>{axis}, false, t->device);
  if (groups) {
    rd->build(shape);
  } else {
    rd->build_shape(shape);
  }
  return rd;
}

// Indexes the shape directly, so the axis must already have been wrapped by KELTO_CHECKED_AXIS. On
// an axis of extent 0 no k passes: 1 is too large and 0 too small.
void check_k(Tensor* A, int k, int axis, const char* file, int line, const char* func) {
  if (static_cast<int64_t>(k) > A->shape[axis]) ErrorMsg("k should less than reduce axis dim ", file_location(file, line, func));
  // Top-k keeps the leading k positions of each sorted line: fewer than one
  // would be no selection at all.
  if (k < 1) ErrorMsg("k should be at least 1, got " + std::to_string(k), file_location(file, line, func));
}
#define KELTO_CHECK_K(A, k, axis) check_k(A, k, axis, __FILE__, __LINE__, __func__)

// Runs before a kernel gets the gradient, because descriptors built from the input's shape or
// dtype assumptions taken from the input are then applied to the gradient as well.
void check_gradient_operand(Tensor* A, Tensor* grad, const std::vector<int64_t>& expected_shape, const char* what) {
  if (grad->device != A->device) ErrorMsg("Tensors in different devices");
  if (grad->dtype != A->dtype || grad->shape != expected_shape) {
    ErrorMsg(std::string("the gradient of ") + what + " must have the input's dtype and the shape " +
             printVector(expected_shape) + "but has dtype " + std::to_string(grad->dtype) + " and shape " +
             printVector(grad->shape));
  }
}

// Writes the leading k positions along the axis of every line of `sorted`
// into `result` (the same shape with extent k on the axis).
void copy_leading_slice(Tensor* sorted, Tensor* result, int axis) {
  if (!sorted->isCPU()) {
    // The slice is taken on the host: both tensors get host twins, the recursive call fills the
    // small one through the loop below, and only that one is copied back to the device.
    std::unique_ptr<Tensor> host_sorted(empty_result(sorted->shape, 0, sorted->dtype));
    std::unique_ptr<Tensor> host_result(empty_result(result->shape, 0, result->dtype));
    copyTensor_with_dtypes(sorted, host_sorted.get());
    copy_leading_slice(host_sorted.get(), host_result.get(), axis);
    copyTensor_with_dtypes(host_result.get(), result);
    return;
  }
  // The two shapes differ only in the extent of the axis, so group g names the same line in both
  // descriptors.
  auto rd_in = axis_descriptor(sorted, axis, sorted->shape);
  auto rd_out = axis_descriptor(result, axis, result->shape);
  dispatch_dtype_or_throw(sorted->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = static_cast<const T*>(sorted->getRawData());
    T* dst = static_cast<T*>(result->getRawData());
    for (size_t g = 0; g < rd_out->index_groups.size(); ++g) {
      const auto& to = rd_out->index_groups[g];
      const auto& from = rd_in->index_groups[g];
      // Bounded by the result's group, so the sorted line's tail is skipped. For shape [2, 3],
      // axis 1 and k 2, the second line has source offsets 3, 4, 5 and target offsets 2, 3: dst[2]
      // = src[3], dst[3] = src[4].
      for (size_t r = 0; r < to.size(); ++r) dst[to[r]] = src[from[r]];
    }
  });
}

// Takes the shape by value, so the tensor's own shape stays as it was: [4, 5] with axis 1 and
// extent 2 gives [4, 2].
std::vector<int64_t> with_extent(std::vector<int64_t> shape, int axis, int64_t extent) {
  shape[axis] = extent;
  return shape;
}

}  // namespace

void sum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (lead_route(in) == Route::kHost) return cpu_sum_templates(in, out, rd);
  gpu_sum_templates(in, out, rd);
}

void mean_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (pair_route(in, out) == Route::kHost) return cpu_mean_templates(in, out, rd);
  gpu_mean_templates(in, out, rd);
}

void median_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (pair_route(in, out) == Route::kHost) return cpu_median_templates(in, out, rd);
  gpu_median_templates(in, out, rd);
}

void max_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (pair_route(in, out) == Route::kHost) return cpu_max_dtypes(in, out, rd);
  gpu_max_dtypes(in, out, rd);
}

void var_std_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool unbiased, bool take_sqrt) {
  // The kernels take unbiased before the descriptor, unlike this function's own parameter order.
  if (lead_route(in) == Route::kHost) return cpu_var_std_templates(in, out, unbiased, rd, take_sqrt);
  gpu_var_std_templates(in, out, unbiased, rd, take_sqrt);
}

void cumsum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (pair_route(in, out) == Route::kHost) return cpu_cumsum_templates(in, out, rd);
  gpu_cumsum(in, out, rd);
}

void cumsumgrad_templates(Tensor* grad, Tensor* result, ReduceDescriptor2* rd) {
  if (pair_route(grad, result) == Route::kHost) return cpu_cumsumgrad_templates(grad, result, rd);
  gpu_cumsumgrad(grad, result, rd);
}

void sort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable) {
  if (pair_route(in, out) == Route::kHost) return cpu_sort_templates(in, out, rd, descending, stable);
  gpu_sort_templates(in, out, rd, descending, stable);
}

void argsort_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd, bool descending, bool stable) {
  if (pair_route(in, out) == Route::kHost) return cpu_argsort_templates(in, out, rd, descending, stable);
  gpu_argsort_templates(in, out, rd, descending, stable);
}

void sort_grad_templates(Tensor* values, Tensor* grad, Tensor* result, ReduceDescriptor2* rd, bool descending,
                         bool stable) {
  // Compares values and result only; the composite overload checks the gradient's device before it
  // gets here.
  if (pair_route(values, result) == Route::kHost) {
    return cpu_sort_grad_templates(values, grad, result, rd, descending, stable);
  }
  gpu_sort_grad_templates(values, grad, result, rd, descending, stable);
}

void topk_grad_templates(Tensor* values, Tensor* grad, Tensor* result, int k, ReduceDescriptor2* rd_values,
                         ReduceDescriptor2* rd_grad, bool largest) {
  // Two descriptors are needed because lines of values have the full extent of the axis and lines
  // of grad only k. The gradient's device is not compared here either.
  if (pair_route(values, result) == Route::kHost) {
    return cpu_topk_grad_templates(values, grad, result, k, rd_values, rd_grad, largest);
  }
  gpu_topk_grad_templates(values, grad, result, k, rd_values, rd_grad, largest);
}

void log_softmax_templates(Tensor* input, Tensor* result, int axis) {
  if (pair_route(input, result) == Route::kHost) return cpu_log_softmax_templates(input, axis, result);
  gpu_log_softmax_templates(input, axis, result);
}

void log_softmax_grad_templates(Tensor* out_grad, int axis, Tensor* out, Tensor* result) {
  if (pair_route(out, result) == Route::kHost) return cpu_log_softmax_grad_templates(out_grad, axis, out, result);
  gpu_log_softmax_grad_templates(out_grad, axis, out, result);
}

// Bool and integer inputs sum into int64, widened element by element by the
// kernels (no widened copy of the input).
Tensor* cumsum_templates(Tensor* A, int axis) {
  // Relies on the bool and integer dtype codes being numbered no higher than kInt64; floating and
  // complex inputs keep their dtype.
  const int64_t dtype = A->dtype <= kInt64 ? static_cast<int64_t>(kInt64) : A->dtype;
  axis = KELTO_CHECKED_AXIS(A, axis);
  auto rd = axis_descriptor(A, axis, A->shape, false);
  std::unique_ptr<Tensor> result(empty_result(A->shape, A->device, dtype));
  cumsum_templates(A, result.get(), rd.get());
  return result.release();
}

Tensor* cumsumgrad_templates(Tensor* grad, int axis) {
  axis = KELTO_CHECKED_AXIS(grad, axis);
  auto rd = axis_descriptor(grad, axis, grad->shape, false);
  std::unique_ptr<Tensor> result(zeros_result(grad->shape, grad->device, grad->dtype));
  cumsumgrad_templates(grad, result.get(), rd.get());
  return result.release();
}

// Sends each gradient entry back to the place its value had before sorting: values [3, 1, 2]
// sorted ascending with gradient [a, b, c] give [c, a, b]. The flags must be those of the forward
// sort, or entries reach the wrong elements.
Tensor* sort_grad_templates(Tensor* A, Tensor* grad, int axis, bool descending, bool stable) {
  axis = KELTO_CHECKED_AXIS(A, axis);
  check_gradient_operand(A, grad, A->shape, "a sort");
  auto rd = axis_descriptor(A, axis, A->shape);
  std::unique_ptr<Tensor> result(zeros_result(A->shape, A->device, A->dtype));
  sort_grad_templates(A, grad, result.get(), rd.get(), descending, stable);
  return result.release();
}

namespace {

// The shared steps of top-k values and positions: a stable full sort of every
// line into a scratch tensor, then its leading k positions.
Tensor* leading_k_of_sorted(Tensor* A, int k, int axis, bool descending, bool positions) {
  auto rd = axis_descriptor(A, axis, A->shape);
  // Positions are int64 whatever the input's dtype. The result below copies the scratch dtype,
  // which lets copy_leading_slice use one element type for both.
  std::unique_ptr<Tensor> scratch(zeros_result(A->shape, A->device, positions ? kInt64 : A->dtype));
  if (positions) {
    // Both branches sort stably, so equal elements keep their input order and values and positions
    // agree: [5, 7, 7] descending with k 1 gives value 7 and position 1.
    argsort_templates(A, scratch.get(), rd.get(), descending, true);
  } else {
    sort_templates(A, scratch.get(), rd.get(), descending, true);
  }
  std::unique_ptr<Tensor> result(empty_result(with_extent(A->shape, axis, k), A->device, scratch->dtype));
  copy_leading_slice(scratch.get(), result.get(), axis);
  return result.release();
}

}  // namespace

Tensor* topk_templates(Tensor* A, int k, int axis, bool descending) {
  if (A->dtype == kBool) ErrorMsg("topK() is not supported for bool tensor.");
  axis = KELTO_CHECKED_AXIS(A, axis);
  KELTO_CHECK_K(A, k, axis);
  // Descending picks the k largest and ascending the k smallest, in sorted order: [4, 9, 6] with k
  // 2 gives [9, 6] or [4, 6].
  return leading_k_of_sorted(A, k, axis, descending, false);
}

Tensor* argtopk_templates(Tensor* A, int k, int axis, bool descending) {
  if (A->dtype == kBool) ErrorMsg("topK() is not supported for bool tensor.");
  axis = KELTO_CHECKED_AXIS(A, axis);
  KELTO_CHECK_K(A, k, axis);
  // For [4, 9, 6], k 2 and descending order, the positions are [1, 2].
  return leading_k_of_sorted(A, k, axis, descending, true);
}

Tensor* topk_grad_templates(Tensor* A, Tensor* grad, int k, int axis, bool descending) {
  axis = KELTO_CHECKED_AXIS(A, axis);
  KELTO_CHECK_K(A, k, axis);
  check_gradient_operand(A, grad, with_extent(A->shape, axis, k), "top-k");
  auto rd_values = axis_descriptor(A, axis, A->shape);
  auto rd_grad = axis_descriptor(A, axis, grad->shape);
  // Starts from zeros because elements outside the top k get no gradient: [4, 9, 6] with k 2,
  // descending, and gradient [a, b] gives [0, a, b].
  std::unique_ptr<Tensor> result(zeros_result(A->shape, A->device, A->dtype));
  topk_grad_templates(A, grad, result.get(), k, rd_values.get(), rd_grad.get(), descending);
  return result.release();
}

Tensor* log_softmax_templates(Tensor* input, int axis) {
  if (input->dtype != kFloat32 && input->dtype != kFloat64) ErrorMsg("log_softmax() only supports float32 or float64");
  axis = maybe_warp_dim(axis, input->ndim);
  std::unique_ptr<Tensor> result(empty_result(input->shape, input->device, input->dtype));
  log_softmax_templates(input, result.get(), axis);
  return result.release();
}

// Takes the forward output, not the input, since exp(out) is the softmax the gradient needs: g -
// exp(out) * sum(g) along the axis. For probabilities [0.5, 0.5] and g = [1, 0] that is [0.5,
// -0.5].
Tensor* log_softmax_grad_templates(Tensor* out_grad, Tensor* out, int axis) {
  if (out_grad->dtype != kFloat32 && out_grad->dtype != kFloat64) {
    ErrorMsg("log_softmax_grad() only supports float32 or float64");
  }
  // With equal dtypes enforced here, the floating-point test above covers out as well.
  if (!sameShape(out_grad, out) || !sameDtype(out_grad, out)) {
    ErrorMsg("log_softmax_grad() needs out_grad and out of one shape and dtype");
  }
  require_one_device({out_grad, out}, KELTO_HERE);
  axis = maybe_warp_dim(axis, out->ndim);
  std::unique_ptr<Tensor> result(empty_result(out_grad->shape, out_grad->device, out_grad->dtype));
  log_softmax_grad_templates(out_grad, axis, out, result.get());
  return result.release();
}

Tensor* mean_all_grad(Tensor* out_grad, const std::vector<int64_t>& shape) {
  std::unique_ptr<Tensor> result(zeros_result(shape, out_grad->device, out_grad->dtype));
  // Checking one tensor is enough, as the result was just created on out_grad's device. For shape
  // [2, 3] and a gradient of 3, each of the 6 elements becomes 0.5.
  if (lead_route(out_grad) == Route::kHost) {
    cpu_mean_all_grad(out_grad, result.get());
  } else {
    gpu_mean_all_grad(out_grad, result.get());
  }
  return result.release();
}

}  // namespace kelto
