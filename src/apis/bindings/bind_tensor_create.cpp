// Tensor methods of creation, ranges, structured matrices and random tensors.
#include <pybind11/complex.h>
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "apis/bindings/python_scalars.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// Gives Python the ways to build tensors from a shape, a range or a value, to derive matrices from
// an existing tensor, and to fill one with random numbers. The static methods need no instance and
// return a tensor that Python then owns through kNew. Several C++ instantiations share the single
// Python name full; pybind11 tries them in the order they are registered, so that order decides
// the C++ type in which the value reaches native code.
constexpr auto kNew = py::return_value_policy::take_ownership;

// One `full` overload per element type, each taking only its own kind of
// Python number (an int only when the type holds it), so an int reaches the
// narrowest integer type that holds it and an int beyond 64 bits matches none.
template <typename T>
void def_full_int(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def_static(
      "full",
      [](const std::vector<int64_t>& shape, PyIntOf<T> value, int dev, int64_t dtype) {
        // T is only the type in which the value travels; the requested dtype goes along as a
        // separate argument. value.value unwraps the plain number from the argument type that did
        // the matching.
        return Tensor::full_with_dtypes<T>(shape, value.value, dev, dtype);
      },
      py::arg("shape"), py::arg("value"), py::arg("dev"), py::arg("dtype"), kNew);
}

// The number is cast to T before the native call. With T as float, 0.1 becomes about
// 0.10000000149; with double it passes unchanged.
template <typename T>
void def_full_real(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def_static(
      "full",
      [](const std::vector<int64_t>& shape, PyFloat value, int dev, int64_t dtype) {
        return Tensor::full_with_dtypes<T>(shape, static_cast<T>(value.value), dev, dtype);
      },
      py::arg("shape"), py::arg("value"), py::arg("dev"), py::arg("dtype"), kNew);
}

// As with the real form, both parts are converted to T first, then a separate wrapper that accepts
// std::complex receives them.
template <typename T>
void def_full_complex(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def_static(
      "full",
      [](const std::vector<int64_t>& shape, PyComplex value, int dev, int64_t dtype) {
        return Tensor::full_with_dtypes_std_complex_wrapper<T>(shape, std::complex<T>(value.value), dev, dtype);
      },
      py::arg("shape"), py::arg("value"), py::arg("dev"), py::arg("dtype"), kNew);
}

}  // namespace

// The calls to the def_full helpers in this function must keep their sequence, because each adds
// one more candidate to the same overload chain. The other registrations have distinct names and
// could be reordered freely.
void bind_tensor_create(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def("conj", &Tensor::conj_with_templates, kNew);
  // Static, so the source tensor is the explicit argument in, and None is refused for it before
  // native code is entered.
  cls.def_static("multinomial", &Tensor::multinomial_templates, py::arg("in").none(false), py::arg("num_samples"),
                 kNew, "");
  cls.def_static("arange", &Tensor::arange, py::arg("start"), py::arg("end"), py::arg("step"), py::arg("dev"),
                 py::arg("dtype"), kNew, " ");
  cls.def_static("range", &Tensor::range, py::arg("start"), py::arg("end"), py::arg("step"), py::arg("dev"),
                 py::arg("dtype"), kNew, "");
  cls.def_static("linspace", &Tensor::linspace, py::arg("start"), py::arg("end"), py::arg("steps"), py::arg("dev"),
                 py::arg("dtype"), kNew, " ");
  cls.def_static("logspace", &Tensor::logspace, py::arg("start"), py::arg("end"), py::arg("steps"), py::arg("base"),
                 py::arg("dev"), py::arg("dtype"), kNew, "");
  cls.def_static("eye", &Tensor::eye, py::arg("rows"), py::arg("offset"), py::arg("dev"), py::arg("dtype"), kNew);
  cls.def("diag", &Tensor::diag_templates, py::arg("k"), kNew);
  cls.def("triu", &Tensor::triu_templates, py::arg("axis") = 0, kNew, "");
  cls.def("tril", &Tensor::tril_templates, py::arg("axis") = 0, kNew, "");

  cls.def("fill_rand_uniform_withbound_", &Tensor::fill_rand_uniform_withbound_inplace_templates, py::arg("min"),
          py::arg("max"));
  cls.def("fill_rand_uniform_", &Tensor::fill_rand_uniform_inplace_templates, py::arg("v"));
  cls.def("fill_rand_signed_uniform_", &Tensor::fill_rand_signed_uniform_inplace_templates, py::arg("v"));
  // No argument has a default, so Python must pass fast_math explicitly along with m and s.
  cls.def("fill_rand_normal_", &Tensor::fill_rand_normal_inplace_templates, py::arg("m"), py::arg("s"),
          py::arg("fast_math"));
  cls.def("fill_rand_binary_", &Tensor::fill_rand_binary_inplace_templates, py::arg("v"));

  // Tried in this order: a Python int reaches the narrowest integer type
  // that holds it, a float single precision, a complex single precision.
  cls.def_static(
      "full",
      [](const std::vector<int64_t>& shape, PyBool value, int dev, int64_t dtype) {
        // A Python bool is also an int, so this form stands ahead of the integer ones and True
        // arrives as a C++ bool instead of the number 1.
        return Tensor::full_with_dtypes<bool>(shape, value.value, dev, dtype);
      },
      py::arg("shape"), py::arg("value"), py::arg("dev"), py::arg("dtype"), kNew);
  // The integer forms run from narrow to wide, and the first whose range holds the value wins. For
  // example, 200 fits uint8_t; -5 is refused there and taken by int8_t; 300 fails both and goes to
  // int16_t; 70000 needs int32_t. Registering int64_t first would catch them all.
  def_full_int<uint8_t>(cls);
  def_full_int<int8_t>(cls);
  def_full_int<int16_t>(cls);
  def_full_int<int32_t>(cls);
  def_full_int<int64_t>(cls);
  def_full_real<float>(cls);
  def_full_real<double>(cls);
  def_full_complex<float>(cls);
  def_full_complex<double>(cls);
  // These take no fill value, so one binding per name is enough and the element type comes from
  // dtype alone.
  cls.def_static("ones", &Tensor::ones_with_dtypes, py::arg("shape"), py::arg("dev"), py::arg("dtype"), kNew);
  cls.def_static("empty", &Tensor::empty_with_dtypes, py::arg("shape"), py::arg("dev"), py::arg("dtype"), kNew);
  cls.def_static("zeros", &Tensor::zeros_with_dtypes, py::arg("shape"), py::arg("dev"), py::arg("dtype"), kNew);
  cls.def_static("randu", &Tensor::randu_with_dtype, py::arg("shape"), py::arg("low"), py::arg("high"),
                 py::arg("dev"), py::arg("dtype"), kNew);
  cls.def_static("randn", &Tensor::randn_with_dtype, py::arg("shape"), py::arg("mean"), py::arg("std"),
                 py::arg("dev"), py::arg("dtype"), kNew);
}

}  // namespace bindings
}  // namespace kelto
