// Reduction and sort methods of Tensor: dtype refusals, axis normalisation,
// the reduction descriptor and the result, then the kelto:: device routing.
#include <memory>
#include <string>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/cpu_reduce.h"
#include "hardware/gpu/gpu_reduce.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_create.h"
#include "tensor/tensor_utils_reduce.h"
#include "utils/error.h"

namespace {

// The unit name that errors from the reductions pass to file_location, next to a line and a
// function name.
constexpr const char* kMathUnit = "src/tensor/tensor_math";

// An empty axis list is refused as well as one with several axes. The line and function are those
// of the calling method and serve only the error's location.
void require_one_axis(const std::vector<int>& axes, int line, const char* function) {
  if (axes.size() != 1) {
    kelto::ErrorMsg("The number of axis size should be 1. But the axis.size() now is " + std::to_string(axes.size()),
                    kelto::file_location(kMathUnit, line, function));
  }
}

// The descriptor of an axis reduction, built on the tensor's shape; the axes
// are normalised first. The reduction kernels walk the input by strides, so
// no index groups are made.
std::unique_ptr<ReduceDescriptor2> built_descriptor(Tensor* t, std::vector<int> axes, bool keepdims) {
  // The list was taken by value, so rewriting it in place leaves the caller's axes as they were.
  for (int& a : axes) a = kelto::maybe_warp_dim(a, t->ndim);
  auto rd = std::make_unique<ReduceDescriptor2>(axes, keepdims, t->device);
  // Must run before output_shape is read, because the callers size their result from it.
  rd->build_shape(t->shape);
  return rd;
}

// Runs `reduce` on a result of the descriptor's output shape and `dtype`.
template <typename Reduce>
Tensor* reduce_along(Tensor* t, const std::vector<int>& axes, bool keepdims, int64_t dtype, Reduce reduce) {
  auto rd = built_descriptor(t, axes, keepdims);
  kelto::CheckDev(t->device);
  // The result is owned here until release, so it is freed if the kernel raises.
  std::unique_ptr<Tensor> result(kelto::empty_result(rd->output_shape, t->device, dtype));
  reduce(result.get(), rd.get());
  return result.release();
}

// The empty shape makes a zero-dimensional result holding one element. The caller takes ownership
// of the raw pointer.
Tensor* whole_result(Tensor* t, int64_t dtype) {
  kelto::CheckDev(t->device);
  return kelto::empty_result({}, t->device, dtype);
}

// Complex numbers have no natural order, so the extrema and their positions call this before any
// kernel or allocation; name is the operation shown in the message.
void refuse_complex(Tensor* t, const char* name) {
  if (t->isComplexType()) kelto::ErrorMsg(std::string(name) + "() not support complex input.");
}

// Reached when a tensor is neither on the CPU nor on the GPU. Being noreturn, it lets functions
// that return a value end with this call.
[[noreturn]] void invalid_device(int line, const char* function) {
  kelto::ErrorMsg("Invalid device", kelto::file_location(kMathUnit, line, function));
}

}  // namespace

// ---- extrema

Tensor* Tensor::max_templates(Tensor* t) {
  // In the whole-tensor form the device kernel makes and returns the result itself, whereas the
  // axis form hands the kernel an output that is already allocated.
  refuse_complex(t, "max");
  if (t->isCPU()) return cpu_max_dtypes(t);
  if (t->isGPU()) return gpu_max_dtypes(t);
  invalid_device(__LINE__, "max_templates");
}

Tensor* Tensor::min_dtypes(Tensor* t) {
  refuse_complex(t, "min");
  if (t->isCPU()) return cpu_min_dtypes(t);
  if (t->isGPU()) return gpu_min_dtypes(t);
  invalid_device(214, "min_dtypes");
}

// The whole-tensor form gives the position as a plain integer, not as a tensor like the axis form.
int64_t Tensor::argmax_dtypes(Tensor* t) {
  refuse_complex(t, "argmax");
  if (t->isCPU()) return cpu_argmax_dtypes(t);
  if (t->isGPU()) return gpu_argmax_dtypes(t);
  invalid_device(140, "argmax_dtypes");
}

int64_t Tensor::argmin_dtypes(Tensor* t) {
  refuse_complex(t, "argmin");
  if (t->isCPU()) return cpu_argmin_dtypes(t);
  if (t->isGPU()) return gpu_argmin_tempaltes(t);
  invalid_device(281, "argmin_dtypes");
}

// These overloads without arguments only forward to the versions above, which hold the complex
// refusal and the device choice.
Tensor* Tensor::max_templates() { return max_templates(this); }
Tensor* Tensor::min_dtypes() { return min_dtypes(this); }
int64_t Tensor::argmax_dtypes() { return argmax_dtypes(this); }
int64_t Tensor::argmin_dtypes() { return argmin_dtypes(this); }

// Device routing for the axis form, called from the lambda given to reduce_along. Each matching
// pair returns at once, so the error is reached only when input and output do not share a CPU or a
// GPU placement.
void Tensor::min_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (in->isCPU() && out->isCPU()) return cpu_min_dtypes(in, out, rd);
  if (in->isGPU() && out->isGPU()) return gpu_min_dtypes(in, out, rd);
  kelto::ErrorMsg("Tensors in different devices");
}

void Tensor::argmax_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (in->isCPU() && out->isCPU()) return cpu_argmax_dtypes(in, out, rd);
  if (in->isGPU() && out->isGPU()) return gpu_argmax_dtypes(in, out, rd);
  kelto::ErrorMsg("Tensors in different devices");
}

void Tensor::argmin_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  if (in->isCPU() && out->isCPU()) return cpu_argmin_dtypes(in, out, rd);
  if (in->isGPU() && out->isGPU()) return gpu_argmin_tempaltes(in, out, rd);
  kelto::ErrorMsg("Tensors in different devices");
}

// Both refusals run before reduce_along, so a bad dtype or axis count costs no allocation. The
// maximum is one of the input's own elements, hence the unchanged dtype.
Tensor* Tensor::max_templates(std::vector<int> axes, bool keepdims) {
  refuse_complex(this, "max");
  require_one_axis(axes, 92, "max_templates");
  return reduce_along(this, axes, keepdims, dtype,
                      [&](Tensor* out, ReduceDescriptor2* rd) { kelto::max_templates(this, out, rd); });
}

Tensor* Tensor::min_dtypes(std::vector<int> axes, bool keepdims) {
  refuse_complex(this, "min");
  require_one_axis(axes, 225, "min_dtypes");
  return reduce_along(this, axes, keepdims, dtype, [&](Tensor* out, ReduceDescriptor2* rd) { min_dtypes(this, out, rd); });
}

Tensor* Tensor::argmax_dtypes(std::vector<int> axes, bool keepdims) {
  refuse_complex(this, "argmax");
  require_one_axis(axes, 154, "argmax_dtypes");
  // The elements are positions along the axis, so the result is int32 whatever the input's dtype.
  return reduce_along(this, axes, keepdims, kelto::kInt32,
                      [&](Tensor* out, ReduceDescriptor2* rd) { argmax_dtypes(this, out, rd); });
}

Tensor* Tensor::argmin_dtypes(std::vector<int> axes, bool keepdims) {
  refuse_complex(this, "argmin");
  require_one_axis(axes, 298, "argmin_dtypes");
  return reduce_along(this, axes, keepdims, kelto::kInt32,
                      [&](Tensor* out, ReduceDescriptor2* rd) { argmin_dtypes(this, out, rd); });
}

// ---- sum and mean

namespace {

// Bool and integer sums go to int64 because a narrow type overflows quickly: 300 uint8 elements of
// 255 add up to 76500. Floating and complex sums keep their dtype.
int64_t sum_result_dtype(int64_t dtype) { return kelto::is_floating_or_complex_dtype(dtype) ? dtype : kelto::kInt64; }

// The kernels widen bool and integer elements to the int64 result as they
// read them, so no widened copy of the tensor is made.
Tensor* sum_into(Tensor* t, Tensor* result, ReduceDescriptor2* rd) {
  // Takes ownership of the raw result at once, so a raising kernel does not leak it. A null rd
  // stands for the sum over the whole tensor.
  std::unique_ptr<Tensor> result_owner(result);
  kelto::sum_templates(t, result, rd);
  return result_owner.release();
}

// The mean is stored in the input's dtype, and an integer type could not hold a fraction: the mean
// of 1 and 2 is 1.5.
void refuse_non_floating_mean(Tensor* t) {
  if (!kelto::is_floating_or_complex_dtype(t->dtype))
    kelto::ErrorMsg("Non-Float or Non-Complexdata of mean() is not supported.");
}

}  // namespace

Tensor* Tensor::sum_templates() { return sum_into(this, whole_result(this, sum_result_dtype(dtype)), nullptr); }

// Unlike the other axis reductions, this one has no single-axis check, so a list of several axes
// goes to the descriptor. It also refuses no dtype.
Tensor* Tensor::sum_templates(std::vector<int> axes, bool keepdims) {
  auto rd = built_descriptor(this, axes, keepdims);
  kelto::CheckDev(device);
  return sum_into(this, kelto::empty_result(rd->output_shape, device, sum_result_dtype(dtype)), rd.get());
}

Tensor* Tensor::mean_templates() {
  refuse_non_floating_mean(this);
  std::unique_ptr<Tensor> result(whole_result(this, dtype));
  // The null descriptor selects the reduction over all elements, in line with the zero-dimensional
  // result.
  kelto::mean_templates(this, result.get(), nullptr);
  return result.release();
}

// The dtype is refused before the axis count is checked, so a call wrong in both ways reports the
// dtype.
Tensor* Tensor::mean_templates(std::vector<int> axes, bool keepdims) {
  refuse_non_floating_mean(this);
  require_one_axis(axes, 601, "mean_templates");
  return reduce_along(this, axes, keepdims, dtype,
                      [&](Tensor* out, ReduceDescriptor2* rd) { kelto::mean_templates(this, out, rd); });
}

// ---- median, variance and standard deviation

namespace {

// Only bool and complex are refused; integer tensors pass, and their median comes back in the same
// integer dtype.
void refuse_median_dtype(Tensor* t) {
  if (t->isBoolType()) kelto::ErrorMsg("median() Not impl for bool tensor.");
  if (t->isComplexType()) kelto::ErrorMsg("median() Not impl for Complex tensor.");
}

// Shared by std and var; name puts the called operation into the message.
void refuse_spread_dtype(Tensor* t, const char* name) {
  if (!kelto::is_floating_or_complex_dtype(t->dtype)) {
    kelto::ErrorMsg(std::string("Non-Float or Non-Complexdata ") + name + "() is not supported.");
  }
}

// The whole-tensor path of both std and var, which differ only in take_sqrt. The spread of complex
// values is a real number, so the result uses the real dtype that belongs to the input's.
Tensor* whole_spread(Tensor* t, bool unbiased, bool take_sqrt) {
  std::unique_ptr<Tensor> result(whole_result(t, kelto::real_dtype_of(t->dtype)));
  kelto::var_std_templates(t, result.get(), nullptr, unbiased, take_sqrt);
  return result.release();
}

}  // namespace

Tensor* Tensor::median_templates() {
  refuse_median_dtype(this);
  std::unique_ptr<Tensor> result(whole_result(this, dtype));
  kelto::median_templates(this, result.get(), nullptr);
  return result.release();
}

Tensor* Tensor::median_templates(std::vector<int> axes, bool keepdims) {
  // Here the axis count is checked before the dtype, the reverse of mean, std and var; this
  // decides which message a call wrong in both ways gets.
  require_one_axis(axes, 643, "median_templates");
  refuse_median_dtype(this);
  return reduce_along(this, axes, keepdims, dtype,
                      [&](Tensor* out, ReduceDescriptor2* rd) { kelto::median_templates(this, out, rd); });
}

Tensor* Tensor::std_templates(bool unbiased) {
  refuse_spread_dtype(this, "std");
  return whole_spread(this, unbiased, true);
}

Tensor* Tensor::std_templates(std::vector<int> axes, bool keepdims, bool unbiased) {
  refuse_spread_dtype(this, "std");
  require_one_axis(axes, 714, "std_templates");
  // Capturing by reference is fine because reduce_along runs the lambda before it returns.
  return reduce_along(this, axes, keepdims, kelto::real_dtype_of(dtype), [&](Tensor* out, ReduceDescriptor2* rd) {
    kelto::var_std_templates(this, out, rd, unbiased, true);
  });
}

Tensor* Tensor::var_templates(bool unbiased) {
  refuse_spread_dtype(this, "var");
  return whole_spread(this, unbiased, false);
}

Tensor* Tensor::var_templates(std::vector<int> axes, bool keepdims, bool unbiased) {
  refuse_spread_dtype(this, "var");
  require_one_axis(axes, 779, "var_templates");
  // Same call as the axis form of std with the last flag false, which leaves the variance without
  // its square root.
  return reduce_along(this, axes, keepdims, kelto::real_dtype_of(dtype), [&](Tensor* out, ReduceDescriptor2* rd) {
    kelto::var_std_templates(this, out, rd, unbiased, false);
  });
}

// ---- sorting

namespace {

// The sorting errors report this unit name instead of the one used by the reductions above.
constexpr const char* kCoreUnit = "src/tensor/tensor_core";

// With three dimensions the limit is 2: axis 2 passes, 3 is refused, and -1 becomes 4294967295 as
// unsigned and is refused too.
std::unique_ptr<ReduceDescriptor2> sort_descriptor(Tensor* t, int axis, int line, const char* function) {
  // Axes are not wrapped: a negative axis fails the unsigned comparison too.
  if (static_cast<unsigned>(axis) > static_cast<unsigned>(t->ndim - 1)) {
    kelto::ErrorMsg("axis larger than max dim " + std::to_string(t->ndim), kelto::file_location(kCoreUnit, line, function));
  }
  auto rd = std::make_unique<ReduceDescriptor2>(std::vector<int>{axis}, false, t->device);
  // Sorting uses the full build, where the reductions above stop at build_shape.
  rd->build(t->shape);
  return rd;
}

}  // namespace

Tensor* Tensor::reduced_sort_templates(int axis, bool descending, bool stable) {
  auto rd = sort_descriptor(this, axis, 490, "reduced_sort_templates");
  // Sorting along an axis only reorders elements, so the result has the input's shape, not the
  // descriptor's reduced one.
  std::unique_ptr<Tensor> result(kelto::zeros_result(shape, device, dtype));
  kelto::sort_templates(this, result.get(), rd.get(), descending, stable);
  return result.release();
}

Tensor* Tensor::reduced_argsort_templates(int axis, bool descending, bool stable) {
  auto rd = sort_descriptor(this, axis, 515, "reduced_argsort_templates");
  // Sort positions are int64, unlike the int32 positions of argmax and argmin along an axis.
  std::unique_ptr<Tensor> result(kelto::zeros_result(shape, device, kelto::kInt64));
  kelto::argsort_templates(this, result.get(), rd.get(), descending, stable);
  return result.release();
}

Tensor* Tensor::sort_all_templates(bool descending, bool stable) {
  std::unique_ptr<Tensor> result(kelto::empty_result(shape, device, dtype));
  // Without a descriptor there is no axis to sort along, so the order covers all elements; the
  // result still has the input's shape.
  kelto::sort_templates(this, result.get(), nullptr, descending, stable);
  return result.release();
}

Tensor* Tensor::argsort_all_templates(bool descending, bool stable) {
  std::unique_ptr<Tensor> result(kelto::zeros_result(shape, device, kelto::kInt64));
  kelto::argsort_templates(this, result.get(), nullptr, descending, stable);
  return result.release();
}
