#pragma once
// Argument types that accept exactly one kind of Python number, in both of
// pybind11's overload passes, so that a Python bool, int, float and complex
// each reach the overload of their own kind (pybind11's own casters let a
// large int reach a bool overload, or an int reach a float one).
#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kelto {
namespace bindings {

struct PyBool {
  bool value;
};
// A Python int (or integer index such as a NumPy integer) in the int64 range.
struct PyInt {
  int64_t value;
  bool fits_int32() const { return value >= INT32_MIN && value <= INT32_MAX; }
};
// A Python int that T holds exactly (the caster refuses any other).
template <typename T>
struct PyIntOf {
  T value;
};
// A real number that is neither a bool nor an integer.
struct PyFloat {
  double value;
};
struct PyComplex {
  std::complex<double> value;
};

inline bool is_bool_like(PyObject* o) {
  if (PyBool_Check(o)) return true;
  const char* name = Py_TYPE(o)->tp_name;
  return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

// Whether the object's type defines __complex__, as complex() looks it up:
// on the type, without raising (an attribute lookup on the instance would
// build an AttributeError for every tensor tried against a complex overload).
inline bool has_complex_method(PyObject* o) {
  static PyObject* const name = PyUnicode_InternFromString("__complex__");
  return _PyType_Lookup(Py_TYPE(o), name) != nullptr;
}

}  // namespace bindings
}  // namespace kelto

namespace pybind11 {
namespace detail {

template <>
struct type_caster<kelto::bindings::PyBool> {
  PYBIND11_TYPE_CASTER(kelto::bindings::PyBool, const_name("bool"));
  bool load(handle src, bool) {
    if (!kelto::bindings::is_bool_like(src.ptr())) return false;
    const int truth = PyObject_IsTrue(src.ptr());
    if (truth < 0) {
      PyErr_Clear();
      return false;
    }
    value.value = truth != 0;
    return true;
  }
  static handle cast(kelto::bindings::PyBool v, return_value_policy, handle) {
    return bool_(v.value).release();
  }
};

template <>
struct type_caster<kelto::bindings::PyInt> {
  PYBIND11_TYPE_CASTER(kelto::bindings::PyInt, const_name("int"));
  bool load(handle src, bool) {
    PyObject* o = src.ptr();
    if (kelto::bindings::is_bool_like(o) || !PyIndex_Check(o)) return false;
    object index = reinterpret_steal<object>(PyNumber_Index(o));
    if (!index) {
      PyErr_Clear();
      return false;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return false;
    }
    value.value = v;
    return true;
  }
  static handle cast(kelto::bindings::PyInt v, return_value_policy, handle) { return int_(v.value).release(); }
};

template <typename T>
struct type_caster<kelto::bindings::PyIntOf<T>> {
  PYBIND11_TYPE_CASTER(kelto::bindings::PyIntOf<T>, const_name("int"));
  bool load(handle src, bool convert) {
    type_caster<kelto::bindings::PyInt> whole;
    if (!whole.load(src, convert)) return false;
    const int64_t v = static_cast<kelto::bindings::PyInt&>(whole).value;
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) || v > static_cast<int64_t>(std::numeric_limits<T>::max()))
      return false;
    value.value = static_cast<T>(v);
    return true;
  }
  static handle cast(kelto::bindings::PyIntOf<T> v, return_value_policy, handle) { return int_(v.value).release(); }
};

template <>
struct type_caster<kelto::bindings::PyFloat> {
  PYBIND11_TYPE_CASTER(kelto::bindings::PyFloat, const_name("float"));
  bool load(handle src, bool) {
    PyObject* o = src.ptr();
    if (kelto::bindings::is_bool_like(o) || PyIndex_Check(o) || PyComplex_Check(o)) return false;
    if (!PyFloat_Check(o) && (Py_TYPE(o)->tp_as_number == nullptr || Py_TYPE(o)->tp_as_number->nb_float == nullptr))
      return false;
    const double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    value.value = v;
    return true;
  }
  static handle cast(kelto::bindings::PyFloat v, return_value_policy, handle) { return float_(v.value).release(); }
};

template <>
struct type_caster<kelto::bindings::PyComplex> {
  PYBIND11_TYPE_CASTER(kelto::bindings::PyComplex, const_name("complex"));
  bool load(handle src, bool) {
    PyObject* o = src.ptr();
    if (!PyComplex_Check(o) && !kelto::bindings::has_complex_method(o)) return false;
    const Py_complex c = PyComplex_AsCComplex(o);
    if (c.real == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    value.value = {c.real, c.imag};
    return true;
  }
  static handle cast(kelto::bindings::PyComplex v, return_value_policy, handle) {
    return PyComplex_FromDoubles(v.value.real(), v.value.imag());
  }
};

}  // namespace detail
}  // namespace pybind11
