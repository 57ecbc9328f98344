// Matrix-product, trace, norm and flip methods of Tensor.
#include <algorithm>
#include <memory>
#include <string>

#include "hardware/cpu/cpu_reduce.h"
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_reduce.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_linalg.h"
#include "tensor/tensor_utils_create.h"
#include "utils/error.h"

namespace {

// The unit name that the refusals of the batched products report as their location.
constexpr const char* kMathUnit = "src/tensor/tensor_math";
// Shared by the axis norm and its gradient, so that both passes work with the same epsilon. The
// whole-tensor norm takes none.
constexpr float kNormEpsilon = 1e-7f;

// The product of the extents shape[first] .. shape[last - 1] (1 when empty).
int64_t helper_func_shape_count(int first, int last, const std::vector<int64_t>& shape) {
  // For shape {2, 3, 4}, first 1 and last 3 give 3 * 4 = 12, and first 3 and last 3 give 1. The
  // empty product matters for the last axis, whose elements are adjacent.
  int64_t count = 1;
  for (int d = first; d < last; ++d) count *= shape[d];
  return count;
}

// Slices along an axis: `extent` elements `inner` apart, `count` slices.
struct AxisGeometry {
  // The axis as maybe_warp_dim returned it; callers index and edit shapes with this value, not
  // with the one they were given.
  int axis;
  int64_t extent, inner, count;
};

// For shape {2, 3, 4} and axis 1 the extent is 3, inner is 4 and count is 24 / 3 = 8: eight slices
// of three elements, each four apart. The kernels get only these numbers, so one loop form serves
// every rank.
AxisGeometry axis_geometry(Tensor* t, int axis) {
  const int a = kelto::maybe_warp_dim(axis, t->ndim);
  const int64_t extent = t->shape[a];
  return {a, extent, helper_func_shape_count(a + 1, t->ndim, t->shape), t->numel / extent};
}

// Runs the host step on host tensors and the GPU step on GPU tensors; a
// tensor on neither device gets no computation.
template <typename Host, typename Gpu>
void on_device(Tensor* t, Host host, Gpu gpu) {
  if (t->isCPU()) {
    host();
  } else if (t->isGPU()) {
    gpu();
  }
}

}  // namespace

// Forwards directly. The device and rank checks that the two batched products below make at this
// level are not made here.
void Tensor::mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate) {
  kelto::mult2D_templates(A, transA, B, transB, C, accumulate);
}

// Checks the operands before the kernel runs. C is checked only for its device; its shape and
// dtype are not compared here.
void Tensor::bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C) {
  if (!kelto::sameDevice(A, B) || !kelto::sameDevice(A, C)) {
    kelto::ErrorMsg("Tensors in different devices", kelto::file_location(kMathUnit, 2018, "bmm_templates"));
  }
  // The rank is tested before the batch extents, because shape[0] may be read only once both
  // tensors are known to have dimensions.
  if (A->ndim != 3 || B->ndim != 3) {
    kelto::ErrorMsg("bmm needs two 3-D tensors, got " + std::to_string(A->ndim) + "-D and " + std::to_string(B->ndim) +
                        "-D",
                    kelto::file_location(kMathUnit, 2022, "bmm_templates"));
  }
  if (A->shape[0] != B->shape[0]) {
    kelto::ErrorMsg("bmm needs equal batch extents, got " + std::to_string(A->shape[0]) + " and " +
                        std::to_string(B->shape[0]),
                    kelto::file_location(kMathUnit, 2025, "bmm_templates"));
  }
  kelto::bmm_templates(A, transA, B, transB, C);
}

void Tensor::matmul4D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C) {
  // Testing A alone is enough: the dtype comparison that follows refuses a bool B paired with any
  // other A.
  if (A->isBoolType()) kelto::ErrorMsg("matmul() is not supported for bool tensor.");
  if (!kelto::sameDtype(A, B)) kelto::ErrorMsg("matmul() is not supported for different data type tensor.");
  if (!kelto::sameDevice(A, B) || !kelto::sameDevice(A, C)) {
    kelto::ErrorMsg("Tensors in different devices", kelto::file_location(kMathUnit, 2046, "matmul4D_templates"));
  }
  if (A->ndim != 4 || B->ndim != 4) {
    kelto::ErrorMsg("Only 4D tensors", kelto::file_location(kMathUnit, 2050, "matmul4D_templates"));
  }
  // The two leading extents must match exactly, with no broadcasting: {2, 1, ...} against {2, 8,
  // ...} is refused.
  if (A->shape[0] != B->shape[0] || A->shape[1] != B->shape[1]) {
    kelto::ErrorMsg("Tensors should have same first two dim size ",
                    kelto::file_location(kMathUnit, 2053, "matmul4D_templates"));
  }
  kelto::matmul4D_templates(A, transA, B, transB, C);
}

// Sums the diagonal at offset k by gathering it into a host tensor and reducing that. For a GPU
// tensor the data comes to the host first and the scalar goes back at the end, so the result is on
// this tensor's device.
Tensor* Tensor::trace_templates(int k) {
  if (isBoolType()) kelto::ErrorMsg("trace() Not impl for bool tensor.");
  // A 1-D tensor is summed whole, and k plays no part.
  if (ndim == 1) return sum_templates();
  if (ndim != 2) kelto::ErrorMsg("trace() needs a 1-D or 2-D tensor, got " + std::to_string(ndim) + "-D");
  const int64_t rows = shape[0], cols = shape[1];
  // A positive k moves the start right, a negative one moves it down. In a 3 x 4 matrix, k = 1
  // starts at (0, 1) with length min(3, 3) = 3, and k = -2 starts at (2, 0) with length min(1, 4)
  // = 1. Widening before the negation keeps the smallest int from overflowing.
  const int64_t first_row = k >= 0 ? 0 : -static_cast<int64_t>(k);
  const int64_t first_col = k >= 0 ? k : 0;
  const int64_t length = std::min(rows - first_row, cols - first_col);
  // An offset past the matrix leaves no diagonal: 3 x 4 with k = 4 gives min(3, 0) = 0. The answer
  // is then a scalar zero, in int64 for integer tensors and in the tensor's own dtype for floating
  // and complex ones.
  if (length <= 0) {
    std::unique_ptr<Tensor> zero(
        kelto::zeros_result({}, device, kelto::is_floating_or_complex_dtype(dtype) ? dtype : kelto::kInt64));
    return zero.release();
  }
  std::unique_ptr<Tensor> diagonal(kelto::empty_result({length}, 0, dtype));
  // Only a tensor that is not on the host needs this copy, and it takes the whole matrix; a host
  // tensor is read in place.
  std::unique_ptr<Tensor> host(isCPU() ? nullptr : kelto::empty_result(shape, 0, dtype));
  if (host) kelto::copyTensor_with_dtypes(this, host.get());
  Tensor* source = host ? host.get() : this;
  kelto::dispatch_dtype_or_throw(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* m = static_cast<const T*>(source->getRawData());
    T* d = static_cast<T*>(diagonal->getRawData());
    // The matrix is read as contiguous rows. With 4 columns, k = 1 and i = 2, the index is 2 * 4 +
    // 1 + 2 = 11, which is element (2, 3).
    for (int64_t i = 0; i < length; ++i) d[i] = m[(first_row + i) * cols + first_col + i];
  });
  std::unique_ptr<Tensor> sum(diagonal->sum_templates());
  if (isCPU()) return sum.release();
  // The scalar takes its dtype from the sum, not from this tensor, because the reduction chooses
  // its own result dtype.
  std::unique_ptr<Tensor> on_gpu(kelto::empty_result({}, device, sum->dtype));
  kelto::copyTensor_with_dtypes(sum.get(), on_gpu.get());
  return on_gpu.release();
}

// The gradient of a trace is the upstream scalar on diagonal k and zero elsewhere. Nothing is read
// from this tensor: the shape comes as an argument, and the device and dtype come from ograd.
Tensor* Tensor::trace_grad_templates(Tensor* ograd, std::vector<int64_t> shape, int k) {
  if (shape.size() != 2) kelto::ErrorMsg("trace_grad() needs a 2-D shape");
  const int64_t rows = shape[0], cols = shape[1];
  const int64_t first_row = k >= 0 ? 0 : -static_cast<int64_t>(k);
  const int64_t first_col = k >= 0 ? k : 0;
  const int64_t length = std::min(rows - first_row, cols - first_col);
  std::unique_ptr<Tensor> result(kelto::zeros_result(shape, ograd->device, ograd->dtype));
  if (ograd->isGPU()) {
    // An offset past the matrix has no diagonal: the gradient stays zero.
    if (length > 0) gpu_trace_grad_templates(ograd, result.get(), k);
    return result.release();
  }
  kelto::dispatch_dtype_or_throw(ograd->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // Only the first element of ograd is used, since the trace it belongs to is a scalar.
    const T g = static_cast<const T*>(ograd->getRawData())[0];
    T* m = static_cast<T*>(result->getRawData());
    // With a zero or negative length the loop does not run, so the host also returns the zeros it
    // started from.
    for (int64_t i = 0; i < length; ++i) m[(first_row + i) * cols + first_col + i] = g;
  });
  return result.release();
}

Tensor* Tensor::l2_norm_templates() {
  if (!kelto::is_floating_or_complex_dtype(dtype))
    kelto::ErrorMsg("Non-Float or Non-Complex data's l2_norm() is not supported.");
  // A norm is real even for complex input, so the result has the matching real dtype.
  std::unique_ptr<Tensor> result(kelto::zeros_result({}, device, kelto::real_dtype_of(dtype)));
  on_device(
      this, [&] { cpu_l2_norm_templates(this, result.get()); }, [&] { gpu_l2_norm_templates(this, result.get()); });
  return result.release();
}

// Returns two new tensors, N then S, which the caller owns. For shape {2, 3, 4} and axis 1 both
// have shape {2, 4}, or {2, 1, 4} with keepdims.
std::vector<Tensor*> Tensor::l2_norm_templates(int axis, bool keepdims) {
  if (!kelto::is_floating_or_complex_dtype(dtype))
    kelto::ErrorMsg("Non-Float or Non-Complexdata l2_norm() is not supported.");
  const AxisGeometry geo = axis_geometry(this, axis);
  std::vector<int64_t> out_shape = shape;
  if (keepdims) {
    out_shape[geo.axis] = 1;
  } else {
    out_shape.erase(out_shape.begin() + geo.axis);
  }
  std::unique_ptr<Tensor> N(kelto::empty_result(out_shape, device, kelto::real_dtype_of(dtype)));
  // S starts at zero while N starts uninitialised, so the kernel has to write every element of N.
  // Both hold geo.count real values, the size and dtype that l2_norm_grad_templates requires of
  // its reduce_square_sum.
  std::unique_ptr<Tensor> S(kelto::zeros_result(out_shape, device, kelto::real_dtype_of(dtype)));
  on_device(
      this,
      [&] { cpu_l2_norm_templates(this, geo.count, geo.extent, geo.inner, kNormEpsilon, S.get(), N.get()); },
      [&] { gpu_l2_norm_templates(this, geo.count, geo.extent, geo.inner, kNormEpsilon, S.get(), N.get()); });
  return {N.release(), S.release()};
}

// This tensor is the forward input, and axis must be the one the norm was taken along.
Tensor* Tensor::l2_norm_grad_templates(Tensor* out_grad, Tensor* reduce_square_sum, int axis) {
  if (!kelto::is_floating_or_complex_dtype(dtype))
    kelto::ErrorMsg("Non-Float or Non-Complexdata l2_norm() is not supported.");
  const AxisGeometry geo = axis_geometry(this, axis);
  // One real value per norm in both the upstream gradient and the sums.
  for (Tensor* t : {out_grad, reduce_square_sum}) {
    // Only the number of elements is compared, so gradients taken with or without keepdims both
    // pass: for shape {2, 3, 4} and axis 1, {2, 4} and {2, 1, 4} each have the required 8. The
    // kernels get no sizes for these two tensors beyond geo, which is why a mismatch must stop
    // here.
    if (t->numel != geo.count || t->dtype != kelto::real_dtype_of(dtype) || t->device != device) {
      kelto::ErrorMsg("l2_norm_grad() needs out_grad and reduce_square_sum of " + std::to_string(geo.count) +
                      " elements of dtype " + std::to_string(kelto::real_dtype_of(dtype)) + " on the input's device");
    }
  }
  std::unique_ptr<Tensor> result(kelto::zeros_result(shape, device, dtype));
  on_device(
      this,
      [&] {
        cpu_l2_norm_backward_templates(geo.count, geo.extent, geo.inner, kNormEpsilon, this, out_grad,
                                       reduce_square_sum, result.get());
      },
      [&] {
        gpu_l2_norm_backward_templates(geo.count, geo.extent, geo.inner, kNormEpsilon, this, out_grad,
                                       reduce_square_sum, result.get());
      });
  return result.release();
}

// Writes the flipped elements into a new tensor. The range check discards the wrapped values, so
// the kernels receive axes as the caller wrote them, negative ones included. A 0-D tensor is
// checked as if it had one dimension.
Tensor* Tensor::flip_templates(std::vector<int>& axes) {
  // Axes outside -ndim .. ndim-1 would address bits of no dimension.
  for (int a : axes) kelto::maybe_warp_dim(a, ndim > 0 ? ndim : 1);
  std::unique_ptr<Tensor> result(kelto::empty_result(shape, device, dtype));
  on_device(
      this, [&] { cpu_flip_templates(this, result.get(), axes); }, [&] { gpu_flip_templates(this, result.get(), axes); });
  return result.release();
}
