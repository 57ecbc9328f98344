// Element-type conversion and fills of Tensor, on the host or a GPU.
#include "hardware/cpu/cpu_convert.h"
#include "hardware/cpu/cpu_core.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "tensor/complex_scalar.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

// Changes element types and fills tensors, picking the host or GPU kernel by where this tensor
// lives. astype returns a new tensor even when the dtype already matches, and toDtype builds on
// it. The writes into existing storage, CopyToTargetWithDtype and the fills, finish with
// mark_written on the tensor they changed.
Tensor* Tensor::astype(int64_t new_dtype) {
  if (new_dtype == dtype) return clone_with_dtypes();
  if (isCPU()) return dtype_convert_cpu(this, new_dtype);
  return dtype_convert_gpu(this, new_dtype);
}

Tensor* Tensor::toDtype(int64_t new_dtype, bool copy) {
  // With copy false and an equal dtype the caller gets this very tensor, so the result must not be
  // deleted as if it were a second one.
  if (new_dtype == dtype) return copy ? clone_with_dtypes() : this;
  return astype(new_dtype);
}

void Tensor::CopyToTargetWithDtype(Tensor* target, int64_t new_dtype, bool copy) {
  if (new_dtype == dtype && copy) kelto::copyTensor_with_dtypes(this, target);
  if (isCPU()) {
    dtype_convert_into_new_tensor_cpu(this, target, new_dtype);
  } else {
    dtype_convert_into_new_tensor_gpu(this, target, new_dtype);
  }
  target->mark_written();
}

template <typename T>
void Tensor::fill_with_dtypes_(T value) {
  // T is the type of the value, not of the elements: fill_ passes a float whatever dtype the
  // tensor has.
  if (isCPU()) {
    cpu_fill_templates_impl<T>(this, value);
  } else {
    gpu_fill_templates_impl<T>(this, value);
  }
  mark_written();
}

void Tensor::fill_(float value) { fill_with_dtypes_<float>(value); }

template <typename T>
void Tensor::fill_std_complex_pybind_(std::complex<T> value) {
  // The tensor's dtype picks the precision, not T, so a double value is narrowed for a kComplex64
  // tensor.
  if (dtype == kelto::kComplex128) {
    fill_with_dtypes_(complex_scalar::complex<double>(value.real(), value.imag()));
  } else if (dtype == kelto::kComplex64) {
    fill_with_dtypes_(complex_scalar::complex<float>(static_cast<float>(value.real()), static_cast<float>(value.imag())));
  } else {
    kelto::ErrorMsg("Fill complex value with non-complex tensor.");
  }
}

// The template bodies live in this source file, so other files can link only against the types
// listed here.
template void Tensor::fill_with_dtypes_<bool>(bool);
template void Tensor::fill_with_dtypes_<uint8_t>(uint8_t);
template void Tensor::fill_with_dtypes_<int8_t>(int8_t);
template void Tensor::fill_with_dtypes_<int16_t>(int16_t);
template void Tensor::fill_with_dtypes_<int32_t>(int32_t);
template void Tensor::fill_with_dtypes_<int64_t>(int64_t);
template void Tensor::fill_with_dtypes_<float>(float);
template void Tensor::fill_with_dtypes_<double>(double);
template void Tensor::fill_with_dtypes_<complex_scalar::complex<float>>(complex_scalar::complex<float>);
template void Tensor::fill_with_dtypes_<complex_scalar::complex<double>>(complex_scalar::complex<double>);
template void Tensor::fill_std_complex_pybind_<float>(std::complex<float>);
template void Tensor::fill_std_complex_pybind_<double>(std::complex<double>);
