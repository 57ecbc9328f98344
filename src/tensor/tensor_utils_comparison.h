#pragma once
// kelto:: dispatchers of comparisons, logical operations, classification,
// truth tests, where and masked fill. Bool outputs are allocated by the
// callers with the first operand's shape on its device.
#include <complex>
#include <string>

class Tensor;

namespace kelto {

// (x, out): same device and shape, else raises.
void isfinite_dtypes(Tensor* x, Tensor* out);
void isinf_dtypes(Tensor* x, Tensor* out);
void isnan_dtypes(Tensor* x, Tensor* out);
void isneginf_dtypes(Tensor* x, Tensor* out);
void isposinf_dtypes(Tensor* x, Tensor* out);
void logical_not_dtypes(Tensor* x, Tensor* out);

// (a, b, out): a against b, then a against out.
void logical_and_templates(Tensor* a, Tensor* b, Tensor* out);
void logical_or_dtypes(Tensor* a, Tensor* b, Tensor* out);
void logical_xor_dtypes(Tensor* a, Tensor* b, Tensor* out);
void greater_dtypes(Tensor* a, Tensor* b, Tensor* out);
void greater_equal_dtypes(Tensor* a, Tensor* b, Tensor* out);
void less_dtypes(Tensor* a, Tensor* b, Tensor* out);
void less_equal_dtypes(Tensor* a, Tensor* b, Tensor* out);
void equal_dtypes(Tensor* a, Tensor* b, Tensor* out);
void not_equal_dtypes(Tensor* a, Tensor* b, Tensor* out);

// Whether every / some element is non-zero (complex: either part); false for
// a tensor on neither device.
bool all_dtypes(Tensor* in);
bool any_dtypes(Tensor* in);

// The device refusals of where(), in its order: x and y apart, the three on
// the host and GPUs mixed, the condition on another GPU.
void check_where_devices(Tensor* cond, Tensor* x, Tensor* y, const std::string& location);
// out[i] = cond[i] ? x[i] : y[i]; x, y and out share dtype, device and shape.
void where_templates(Tensor* cond, Tensor* x, Tensor* y, Tensor* out);
// A new tensor of the promoted dtype of x and y.
Tensor* where_templates(Tensor* cond, Tensor* x, Tensor* y);

// A new copy of `in` with `value` (converted to in's dtype) where the bool mask
// is true. Instantiated for bool, int64, float32, complex64 and complex128.
template <typename V>
Tensor* masked_fill_templates(Tensor* in, Tensor* mask, V value);
template <typename T>
Tensor* masked_fill_templates_std_complex_wrapper(Tensor* in, Tensor* mask, std::complex<T> value);
template <typename V>
void masked_fill_templates_impl(Tensor* in, Tensor* mask, Tensor* out, V value);

// out_grad where the mask (the third argument) is false, 0 where it is true;
// the second argument is not read.
Tensor* masked_fill_grad_templates(Tensor* out_grad, Tensor* unused, Tensor* mask);
void masked_fill_grad_templates_impl(Tensor* out_grad, Tensor* mask, Tensor* result);

}  // namespace kelto
