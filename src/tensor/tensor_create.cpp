// Creation functions of Tensor: empty, zero, one and constant tensors,
// sequences, identities, diagonals, triangles and conjugates.
#include <cmath>
#include <limits>
#include <memory>

#include "hardware/cpu/cpu_core.h"
#include "hardware/cpu/cpu_create.h"
#include "hardware/gpu/gpu_create.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_linalg.h"
#include "tensor/tensor_utils_core.h"
#include "tensor/tensor_utils_create.h"
#include "utils/convert.h"
#include "utils/error.h"

namespace {

using TensorPtr = std::unique_ptr<Tensor>;

std::string create_location(int line, const char* func) {
  return kelto::file_location("src/tensor/tensor_create", line, func);
}

// The options record of a model tensor; the default handle has none (and no
// storage), so a tensor "like" it is refused.
const TensorToptions& options_of(const std::shared_ptr<TensorToptions>& opts, const char* func) {
  if (!opts) kelto::ErrorMsg("The tensor holds no element storage.", func);
  return *opts;
}

}  // namespace

// Here dtype and device arrive packed in one option value, the form option_code builds; the
// _with_dtypes functions take them as separate codes.
Tensor* Tensor::empty(const std::vector<int64_t>& shape_in, int option) { return new Tensor(shape_in, option); }

Tensor* Tensor::empty_with_dtypes(const std::vector<int64_t>& shape_in, int64_t device_code, int64_t dtype_code) {
  return kelto::empty_result(shape_in, device_code, dtype_code);
}

Tensor* Tensor::empty_templates(const std::shared_ptr<TensorToptions>& opts) {
  // The reference points into the record that opts keeps alive, so it stays valid for the call.
  const TensorToptions& o = options_of(opts, "Tensor::empty_templates");
  return empty_with_dtypes(o.shape, o.device, o.dtype);
}

Tensor* Tensor::empty_like(Tensor* t) { return empty_with_dtypes(t->shape, t->device, t->dtype); }

Tensor* Tensor::zeros_with_dtypes(const std::vector<int64_t>& shape_in, int64_t device_code, int64_t dtype_code) {
  return kelto::zeros_result(shape_in, device_code, dtype_code);
}

Tensor* Tensor::zeros_templates(const std::shared_ptr<TensorToptions>& opts) {
  const TensorToptions& o = options_of(opts, "Tensor::zeros_templates");
  return zeros_with_dtypes(o.shape, o.device, o.dtype);
}

Tensor* Tensor::zeros_like(Tensor* t) { return zeros_with_dtypes(t->shape, t->device, t->dtype); }

Tensor* Tensor::zeros(const std::vector<int64_t>& shape_in, int option) {
  TensorPtr t(new Tensor(shape_in, option));
  // The zero goes in as a float through fill_, whatever dtype the option selects. If the fill
  // throws, the smart pointer frees the tensor.
  t->fill_(0);
  return t.release();
}

Tensor* Tensor::ones_with_dtypes(const std::vector<int64_t>& shape_in, int64_t device_code, int64_t dtype_code) {
  TensorPtr t(empty_with_dtypes(shape_in, device_code, dtype_code));
  // The kernels take no value and no type argument, so the dtype set at allocation is all they
  // have to go by.
  if (t->isCPU()) {
    cpu_fill_ones_templates_impl(t.get());
  } else {
    gpu_fill_inplace_ones_impl(t.get());
  }
  return t.release();
}

Tensor* Tensor::ones(const std::vector<int64_t>& shape_in, int option) {
  TensorPtr t(new Tensor(shape_in, option));
  t->fill_(1);
  return t.release();
}

Tensor* Tensor::ones_like(Tensor* t) { return ones_with_dtypes(t->shape, t->device, t->dtype); }

template <typename T>
Tensor* Tensor::full_with_dtypes(const std::vector<int64_t>& shape_in, T value, int device_code, int64_t dtype_code) {
  // Decided at compile time, so the check exists only for complex T and runs before anything is
  // allocated. A real value with a complex dtype is let through.
  if constexpr (kelto::is_complex_scalar<T>::value) {
    if (!kelto::is_complex_dtype(dtype_code))
      kelto::ErrorMsg("Fill non-complex tensor with complex value is not valid.");
  }
  TensorPtr t(empty_with_dtypes(shape_in, device_code, dtype_code));
  if (t->isCPU()) {
    // T describes the value and dtype_code the elements; the two may differ, and the kernel
    // receives both.
    cpu_fill_templates_impl<T>(t.get(), value);
  } else {
    gpu_fill_templates_impl<T>(t.get(), value);
  }
  return t.release();
}

template <typename T>
Tensor* Tensor::full_with_dtypes_std_complex_wrapper(const std::vector<int64_t>& shape_in, std::complex<T> value,
                                                     int device_code, int64_t dtype_code) {
  // The value is rebuilt as complex_scalar::complex, from which full_with_dtypes deduces its T. A
  // complex value therefore meets the same dtype check as a direct call.
  return full_with_dtypes(shape_in, complex_scalar::complex<T>(value.real(), value.imag()), device_code, dtype_code);
}

Tensor* Tensor::view_tensor(std::shared_ptr<tensorT::Tensor_Dtype> shared) {
  // The new handle shares the given storage by reference count and copies no elements. Only the
  // storage pointer is set here; the other fields stay as the default constructor leaves them.
  Tensor* t = new Tensor();
  t->storage = std::move(shared);
  return t;
}

Tensor* Tensor::conj_with_templates() {
  TensorPtr result(empty_with_dtypes(shape, device, dtype));
  // A real number is its own conjugate, so a plain copy is enough and the caller still owns a
  // separate tensor.
  if (!isComplexType()) {
    kelto::copyTensor(this, result.get());
  } else {
    kelto::conjugate_templates_impl(this, result.get());
  }
  return result.release();
}

Tensor* Tensor::triu_templates(int k) {
  TensorPtr result(empty_with_dtypes(shape, device, dtype));
  // The output comes before the input in this call, unlike in the other kernels used here. The
  // flag selects the triangle: true for triu, false for tril.
  kelto::apply_triu_tril_templates(result.get(), this, true, k);
  return result.release();
}

Tensor* Tensor::tril_templates(int k) {
  TensorPtr result(empty_with_dtypes(shape, device, dtype));
  kelto::apply_triu_tril_templates(result.get(), this, false, k);
  return result.release();
}

namespace {

// The element count of a sequence must be a positive number; NaN, infinite
// or out-of-range quotients are refused with the size message.
int64_t checked_count(double start, double end, double count, int line, const char* func) {
  if (std::isnan(start) || std::isnan(end)) kelto::ErrorMsg("start and end must a legal number", create_location(line, func));
  if (std::isinf(start) || std::isinf(end)) {
    kelto::ErrorMsg("start and end must a number within finite size", create_location(line, func));
  }
  const int64_t n = kelto::trunc_to_i64(count);
  // Written as !(count > 0) because a NaN count, for instance from a NaN step, fails every
  // comparison and would slip past count <= 0. The upper limit lies just below the int64_t maximum
  // of about 9.22e18. A step that points away from end is refused here too: arange from 5 to 0 by
  // 1 gives a count of -5.
  if (!(count > 0) || n <= 0 || count >= 9.2e18) {
    kelto::ErrorMsg("size should >0 ,however size = " + std::to_string(n), create_location(line, func));
  }
  return n;
}

}  // namespace

Tensor* Tensor::arange(double start, double end, double step, int64_t device_code, int64_t dtype_code) {
  if (step == 0) kelto::ErrorMsg("step should be non zero ", create_location(345, "arange"));
  // Rounding up leaves end out: 0 to 1 by 0.25 gives 4 elements, the last 0.75, and 0 to 1 by 0.3
  // also gives 4, the last 0.9.
  const int64_t n = checked_count(start, end, std::ceil((end - start) / step), 352, "arange");
  return kelto::raw_range(start, step, n, device_code, dtype_code, false);
}

Tensor* Tensor::range(double start, double end, double step, int64_t device_code, int64_t dtype_code) {
  // A zero step yields the single element start, where arange refuses it. Returning here also
  // keeps the division below from seeing a zero step.
  if (step == 0) return kelto::raw_range(start, 0, 1, device_code, dtype_code, false);
  // Rounding down and adding one lets end be reached: 0 to 1 by 0.25 gives 5 elements, the last
  // being 1.
  const int64_t n = checked_count(start, end, std::floor((end - start) / step) + 1, 367, "range");
  return kelto::raw_range(start, step, n, device_code, dtype_code, false);
}

Tensor* Tensor::linspace(double start, double end, int steps, int64_t device_code, int64_t dtype_code) {
  if (steps <= 0) kelto::ErrorMsg("num should >=0 ", create_location(376, "linspace"));
  // The steps points enclose steps - 1 intervals, so 0 to 1 in 5 points has a step of 0.25. A
  // single point has no interval; the guard avoids dividing by zero and leaves just start.
  const double step = steps > 1 ? (end - start) / static_cast<double>(steps - 1) : 0.0;
  return kelto::raw_range(start, step, steps, device_code, dtype_code, true);
}

Tensor* Tensor::logspace(float start, float end, int steps, float base, int64_t device_code, int64_t dtype_code) {
  if (steps <= 0) kelto::ErrorMsg("num should >=0 ", create_location(396, "logspace"));
  if (base == 0) kelto::ErrorMsg("base should !=0 ", create_location(400, "logspace"));
  // The callee takes base before steps, the reverse of this method's own order.
  return kelto::logspace_templates(start, end, base, steps, device_code, dtype_code);
}

Tensor* Tensor::eye(int rows, int offset, int device_code, int64_t dtype_code) {
  if (rows <= 0) kelto::ErrorMsg("Illegal of rows or offset", create_location(418, "eye"));
  // With 3 rows the largest accepted offset is 2, the last diagonal that still holds an element.
  if (offset >= rows) kelto::ErrorMsg("offset must less than rows", create_location(421, "eye"));
  kelto::CheckDev(device_code);
  TensorPtr t(new Tensor({rows, rows}, option_code(dtype_code, device_code)));
  if (t->isCPU()) {
    cpu_eye_templates(t.get(), offset);
  } else if (t->isGPU()) {
    gpu_eye_templates(t.get(), offset);
  }
  return t.release();
}

Tensor* Tensor::diag_templates(int k) {
  if (ndim != 1 && ndim != 2) kelto::ErrorMsg("input should be 1-D or 2-D\n", create_location(578, "diag_templates"));
  if (ndim == 1) {
    // A vector of n elements on diagonal k needs n + |k| rows: 3 elements with k = -2 give a 5 by
    // 5 matrix. Widening k before the negation keeps the smallest int from overflowing.
    const int64_t m = shape[0] + (k < 0 ? -static_cast<int64_t>(k) : k);
    // Starting from zeros gives the places off the diagonal their value, as the vector only
    // supplies shape[0] elements.
    TensorPtr out(zeros_with_dtypes({m, m}, device, dtype));
    if (isCPU() && out->isCPU()) {
      cpu_diag_1dim_templates(this, out.get(), k);
    } else if (isGPU() && out->isGPU()) {
      gpu_diag_templates(this, out.get(), k);
    }
    return out.release();
  }
  // For a matrix the result keeps the full input shape; it is not a vector of the diagonal. A
  // matrix that is not square is refused inside diagImpl_2dim, and the smart pointer then frees
  // this result.
  TensorPtr out(empty_with_dtypes(shape, device, dtype));
  diagImpl_2dim(this, out.get(), k);
  return out.release();
}

void Tensor::diagImpl_2dim(Tensor* input, Tensor* output, int k) {
  // The pair is checked before the shape test and the kernels, since both tensors come from the
  // caller but only the input picks the device branch.
  checkCompatibility(input, output, create_location(616, "diagImpl_2dim"));
  if (!kelto::isSquared(input) || input->ndim != 2) {
    kelto::ErrorMsg("The matrix must be square", create_location(622, "diagImpl_2dim"));
  }
  if (input->isCPU()) {
    cpu_diag_templates(input, output, k);
  } else {
    gpu_diag_templates(input, output, k);
  }
}

Tensor* Tensor::multinomial_templates(Tensor* probs, int num_samples) {
  if (!probs->isFloatingType()) {
    kelto::ErrorMsg("multinomial() only supports floating-point dtypes for input");
  }
  std::vector<int64_t> out_shape;
  if (probs->ndim == 1) {
    out_shape = {num_samples};
  } else if (probs->ndim == 2) {
    // Each row of a matrix is a distribution of its own: probs of shape {4,10} with 3 samples give
    // {4,3}.
    out_shape = {probs->shape[0], num_samples};
  } else {
    kelto::ErrorMsg("Multinomial input should be 1 dim or 2 dim.", create_location(48, "multinomial_templates"));
  }
  // The result takes its device from probs but not its dtype, which is fixed by the code given
  // here.
  TensorPtr result(empty_with_dtypes(out_shape, probs->device, 5));
  kelto::multinomial_templates(probs, result.get(), num_samples);
  return result.release();
}

// The template bodies are in this source file, so a value type missing from this list compiles for
// a caller elsewhere but fails to link.
template Tensor* Tensor::full_with_dtypes<bool>(const std::vector<int64_t>&, bool, int, int64_t);
template Tensor* Tensor::full_with_dtypes<uint8_t>(const std::vector<int64_t>&, uint8_t, int, int64_t);
template Tensor* Tensor::full_with_dtypes<int8_t>(const std::vector<int64_t>&, int8_t, int, int64_t);
template Tensor* Tensor::full_with_dtypes<int16_t>(const std::vector<int64_t>&, int16_t, int, int64_t);
template Tensor* Tensor::full_with_dtypes<int32_t>(const std::vector<int64_t>&, int32_t, int, int64_t);
template Tensor* Tensor::full_with_dtypes<int64_t>(const std::vector<int64_t>&, int64_t, int, int64_t);
template Tensor* Tensor::full_with_dtypes<float>(const std::vector<int64_t>&, float, int, int64_t);
template Tensor* Tensor::full_with_dtypes<double>(const std::vector<int64_t>&, double, int, int64_t);
template Tensor* Tensor::full_with_dtypes<complex_scalar::complex<float>>(const std::vector<int64_t>&,
                                                                          complex_scalar::complex<float>, int,
                                                                          int64_t);
template Tensor* Tensor::full_with_dtypes<complex_scalar::complex<double>>(const std::vector<int64_t>&,
                                                                           complex_scalar::complex<double>, int,
                                                                           int64_t);
// These two wrappers rely on the complex_scalar instantiations of full_with_dtypes for the same
// precision.
template Tensor* Tensor::full_with_dtypes_std_complex_wrapper<float>(const std::vector<int64_t>&, std::complex<float>,
                                                                     int, int64_t);
template Tensor* Tensor::full_with_dtypes_std_complex_wrapper<double>(const std::vector<int64_t>&,
                                                                      std::complex<double>, int, int64_t);
