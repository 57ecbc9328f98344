// Tensor methods of copies, fills and element-type conversion.
#include <pybind11/complex.h>

#include <complex>
#include <limits>
#include <string>
#include <type_traits>

#include "apis/bindings/bindings.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

namespace {

std::string dtype_constant_name(int64_t dtype) {
  static const char* const names[] = {"kbool",  "kuint8",   "kint8",   "kint16",     "kint32",
                                      "kint64", "kfloat32", "kfloat64", "kcomplex64", "kcomplex128"};
  return valid_dtype(dtype) ? names[dtype] : std::to_string(dtype);
}

// An integer fills an integer tensor only when its dtype holds it (as NumPy refuses it),
// never wrapped or clipped; a float or complex tensor takes its value, a bool its truth.
void fill_with_integer(Tensor& t, py::handle number) {
  py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(number.ptr()));
  if (!value) throw py::error_already_set();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (t.dtype == kBool) {
    t.fill_with_dtypes_<bool>(overflow != 0 || v != 0);
    return;
  }
  bool fits = overflow == 0;
  dispatch_dtype(t.dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_integral<T>::value) {
      fits = fits && v >= static_cast<long long>(std::numeric_limits<T>::min()) &&
             v <= static_cast<long long>(std::numeric_limits<T>::max());
    }
  });
  if (fits) {
    t.fill_with_dtypes_<int64_t>(static_cast<int64_t>(v));
    return;
  }
  if (!t.isIntegralType(false)) {
    const double as_double = PyLong_AsDouble(value.ptr());
    if (!(as_double == -1.0 && PyErr_Occurred())) {
      t.fill_with_dtypes_<double>(as_double);
      return;
    }
    PyErr_Clear();
  }
  const std::string message = "integer " + py::str(value).cast<std::string>() + " out of bounds for " +
                              dtype_constant_name(t.dtype);
  PyErr_SetString(PyExc_OverflowError, message.c_str());
  throw py::error_already_set();
}

// fill_() of the engine: a number is read by its kind, never by its truth value, so an
// integer the dtype cannot hold or a NumPy float is never taken for a bool or a wrapped integer.
void fill_with_number(Tensor& t, py::handle number) {
  PyObject* o = number.ptr();
  const std::string type_name = Py_TYPE(o)->tp_name;
  if (PyBool_Check(o) || type_name == "numpy.bool_" || type_name == "numpy.bool") {
    t.fill_with_dtypes_<bool>(PyObject_IsTrue(o) == 1);
  } else if (PyIndex_Check(o)) {
    fill_with_integer(t, number);
  } else if (PyComplex_Check(o) || PyObject_HasAttrString(o, "__complex__")) {
    // Read in double precision: a complex128 tensor keeps every bit of the parts.
    t.fill_std_complex_pybind_<double>(number.cast<std::complex<double>>());
  } else if (PyFloat_Check(o) || (Py_TYPE(o)->tp_as_number && Py_TYPE(o)->tp_as_number->nb_float)) {
    const double value = PyFloat_AsDouble(o);
    if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // Converted once, from the double itself, into the tensor's element type.
    t.fill_with_dtypes_<double>(value);
  } else {
    throw py::type_error(std::string("fill_() takes a number, got ") + Py_TYPE(o)->tp_name);
  }
}

}  // namespace

void bind_tensor_convert(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  // Returns the same Python object when the native call hands back the tensor itself.
  cls.def(
      "toDtype",
      [](py::object self, int64_t dtype, bool if_new) -> py::object {
        Tensor* t = self.cast<Tensor*>();
        Tensor* result = t->toDtype(dtype, if_new);
        if (result == t) return self;
        return py::cast(result, py::return_value_policy::take_ownership);
      },
      py::arg("dtype"), py::arg("if_new") = false);
  cls.def("astype", &Tensor::astype, py::arg("new_dtype"), py::return_value_policy::take_ownership);
  cls.def("fill_", &fill_with_number, py::arg("v"));
}

}  // namespace bindings
}  // namespace kelto
