// Tensor methods of unary math and of tensor and scalar arithmetic.
#include <pybind11/stl.h>

#include <complex>
#include <vector>

#include "apis/bindings/bindings.h"
#include "apis/bindings/tensor_lists.h"
#include "apis/bindings/python_scalars.h"
#include "apis/bindings/tensor_fast_methods.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

namespace {

// Registers unary math, arithmetic, powers, limits and gradient helpers on the Python Tensor
// class, mostly by binding C++ members directly. A scalar operand passes through def_scalar_forms,
// which chooses the member instantiation from the kind of Python number, while a tensor operand
// goes to a separate tensor member. pybind11 tries the overloads of one name in registration
// order, so the order of calls in bind_tensor_math is part of the behaviour. Where a call returns
// a new tensor, kOwned makes Python the owner that deletes it.
constexpr auto kOwned = py::return_value_policy::take_ownership;
using TensorClass = py::class_<Tensor, std::shared_ptr<Tensor>>;

// One scalar family under one Python name: bool, int (the int32 member, or the
// int64 one for values outside 32 bits, which promote alike), float (at single
// precision) and complex (at single precision), each reached only by its own
// kind of number.
template <typename Bool, typename Int32, typename Int64, typename Float, typename Complex>
void def_scalar_forms(TensorClass& cls, const char* name, Bool on_bool, Int32 on_int32, Int64 on_int64, Float on_float,
                      Complex on_complex) {
  // The callables are captured by value, because pybind11 keeps this lambda long after
  // def_scalar_forms has returned and a reference would dangle.
  cls.def(name, [on_bool](Tensor& t, PyBool v) { return on_bool(t, v.value); }, kOwned);
  cls.def(
      name,
      [on_int32, on_int64](Tensor& t, PyInt v) {
        // The width follows the value: 5 runs the int32 member, while 3000000000 exceeds
        // 2147483647 and runs the int64 one, since a cast to int32_t would change the number.
        return v.fits_int32() ? on_int32(t, static_cast<int32_t>(v.value)) : on_int64(t, v.value);
      },
      kOwned);
  // Narrowing to float can round the number: 16777217.0 reaches the member as 16777216.0.
  cls.def(name, [on_float](Tensor& t, PyFloat v) { return on_float(t, static_cast<float>(v.value)); }, kOwned);
  // The real and the imaginary part are both narrowed to single precision here.
  cls.def(
      name, [on_complex](Tensor& t, PyComplex v) { return on_complex(t, std::complex<float>(v.value)); }, kOwned);
}

// This has to be a macro because the name of a member template cannot be passed as a function
// argument. The complex form pastes a suffix onto that name, so add_scalar_templates becomes
// add_scalar_templates_std_complex_wrapper<float>; a member used here needs a counterpart with
// that suffix.
#define KELTO_SCALAR_FAMILY(cls, py_name, member)                                                  \
  def_scalar_forms(                                                                                \
      cls, py_name, [](Tensor& t, bool v) { return t.member<bool>(v); },                           \
      [](Tensor& t, int32_t v) { return t.member<int32_t>(v); },                                   \
      [](Tensor& t, int64_t v) { return t.member<int64_t>(v); },                                   \
      [](Tensor& t, float v) { return t.member<float>(v); },                                       \
      [](Tensor& t, std::complex<float> v) { return t.member##_std_complex_wrapper<float>(v); })

}  // namespace

void bind_tensor_math(TensorClass& cls) {
  // Unary functions returning new tensors.
  cls.def("abs", &Tensor::abs_templates, kOwned);
  cls.def("acos", &Tensor::acos_templates, kOwned);
  cls.def("asin", &Tensor::asin_templates, kOwned);
  cls.def("atan", &Tensor::atan_templates, kOwned);
  cls.def("ceil", &Tensor::ceil_templates, kOwned);
  cls.def("cos", &Tensor::cos_templates, kOwned);
  cls.def("cosh", &Tensor::cosh_templates, kOwned);
  cls.def("exp", &Tensor::exp_templates, kOwned);
  cls.def("floor", &Tensor::floor_templates, kOwned);
  cls.def("log", &Tensor::log_templates, kOwned);
  cls.def("neg", &Tensor::neg_templates, kOwned);
  cls.def("reciprocal", &Tensor::reciprocal_templates, kOwned);
  cls.def("round", &Tensor::round_templates, kOwned);
  // The lambda fixes the call to one without arguments; a member pointer would not carry over C++
  // default arguments.
  cls.def("sign", [](Tensor& t) { return t.sign_templates(); }, kOwned);
  cls.def("sin", &Tensor::sin_templates, kOwned);
  cls.def("sinh", &Tensor::sinh_templates, kOwned);
  cls.def("square", &Tensor::square_templates, kOwned);
  cls.def("sqrt", &Tensor::sqrt_templates, kOwned);
  cls.def("tan", &Tensor::tan_templates, kOwned);
  cls.def("tanh", &Tensor::tanh_templates, kOwned);
  cls.def("neg_", &Tensor::neg_inplace_templates,
          "In-place element-wise change of sign operation.\n\nC++: Tensor::neg_() --> void");
  cls.def("reciprocal_", &Tensor::reciprocal_inplace_templates,
          "In-place element-wise reciprocal operation.\n\nC++: Tensor::reciprocal_() --> void");
  cls.def("sqrt_", &Tensor::sqrt_inplace_templates,
          "In-place element-wise square root operation.\n\nC++: Tensor::sqrt_() --> void");

  // Arithmetic: the scalar forms first, then the tensor operand.
  KELTO_SCALAR_FAMILY(cls, "add_", add_scalar_inplace_templates);
  KELTO_SCALAR_FAMILY(cls, "add", add_scalar_templates);
  // pybind11 turns None into a null pointer for a Tensor* parameter unless none(false) is set, in
  // which case the call raises TypeError before any C++ member runs. The tensor operands below
  // rely on the same setting.
  cls.def("add_", &Tensor::add_tensor_inplace_templates, py::arg("A").none(false));
  // none(false) would guard only the list argument itself, while a None inside the list can still
  // convert to a null pointer. The elements therefore go through tensors_without_none, which also
  // receives the Python method name.
  cls.def(
      "add_tensor_list",
      [](Tensor& t, const std::vector<Tensor*>& As) { return t.add_tensors_list_templates(tensors_without_none(As, "add_tensor_list")); },
      py::arg("As"), kOwned);
  cls.def("add", &Tensor::add_tensor_templates, py::arg("A").none(false), kOwned);
  KELTO_SCALAR_FAMILY(cls, "sub_", sub_scalar_inplace_templates);
  KELTO_SCALAR_FAMILY(cls, "sub", sub_scalar_templates);
  cls.def("sub_", &Tensor::sub_tensor_inplace_templates, py::arg("A").none(false));
  cls.def("sub", &Tensor::sub_tensor_templates, py::arg("A").none(false), kOwned);
  KELTO_SCALAR_FAMILY(cls, "mult_", mult_scalar_inplace_templates);
  KELTO_SCALAR_FAMILY(cls, "mult", mult_scalar_templates);
  cls.def("mult_", &Tensor::mult_tensor_inplace_templates, py::arg("A").none(false));
  cls.def("mult", &Tensor::mult_tensor_templates, "", py::arg("A").none(false), kOwned);
  KELTO_SCALAR_FAMILY(cls, "div_", div_scalar_inplace_templates);
  KELTO_SCALAR_FAMILY(cls, "div", div_scalar_templates);
  cls.def("div_", &Tensor::div_tensor_inplace_templates, py::arg("A").none(false));
  cls.def("div", &Tensor::div_tensor_templates, py::arg("A").none(false), kOwned);
  // These four calls follow the cls.def overloads of the same names and use the same C++ members
  // as their tensor overloads. A change to the tensor form of add, sub, mult or div must be made
  // in both places.
  direct_tensor_method(cls, "add", [](Tensor* a, Tensor* b) { return a->add_tensor_templates(b); });
  direct_tensor_method(cls, "sub", [](Tensor* a, Tensor* b) { return a->sub_tensor_templates(b); });
  direct_tensor_method(cls, "mult", [](Tensor* a, Tensor* b) { return a->mult_tensor_templates(b); });
  direct_tensor_method(cls, "div", [](Tensor* a, Tensor* b) { return a->div_tensor_templates(b); });

  // Powers, limits and gradients.
  cls.def("pow_", &Tensor::pow_inplace_templates, py::arg("exp"));
  cls.def("pow", &Tensor::pow_templates, py::arg("exp"), kOwned);
  // Mixed bounds such as (0, 6.5) can only match the float overload, because pybind11 does not
  // convert a Python float to int, while it can convert the int 0 to float.
  cls.def("clamp_", py::overload_cast<float, float>(&Tensor::clamp_inplace_templates), py::arg("min"), py::arg("max"));
  cls.def("clamp_", py::overload_cast<int, int>(&Tensor::clamp_inplace_templates), py::arg("min"), py::arg("max"));
  cls.def("clamp", py::overload_cast<float, float>(&Tensor::clamp_templates), py::arg("min"), py::arg("max"), kOwned);
  cls.def("clamp_grad", &Tensor::clamp_grad_templates, py::arg("out_grad").none(false), py::arg("min"),
          py::arg("max"), kOwned);
  cls.def("clamp", py::overload_cast<int, int>(&Tensor::clamp_templates), py::arg("min"), py::arg("max"), kOwned);
  // Static, so both operands are arguments, and each needs its own none(false).
  cls.def_static("maximum", &Tensor::maximum_templates, py::arg("A").none(false), py::arg("B").none(false), kOwned);
  cls.def_static("minimum", &Tensor::minimum_templates, py::arg("A").none(false), py::arg("B").none(false), kOwned);
  cls.def("sqrt_grad", &Tensor::sqrt_grad_templates, py::arg("out_grad").none(false), kOwned);
  cls.def("tan_grad", &Tensor::tan_grad_templates, py::arg("out_grad").none(false), kOwned);
  cls.def_static("element_pow", &Tensor::element_pow_templates, py::arg("A").none(false), py::arg("B").none(false),
                 kOwned);
}

}  // namespace bindings
}  // namespace kelto
