#pragma once
// A Python bool, int (int64 range), float or complex number as an element of
// a dtype: a C cast, the conversion NumPy applies to the numbers the package
// hands over (float64 and complex128 keep every bit of a Python float); a
// float into an integer type goes through the engine's defined conversion.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "tensor/complex_scalar.h"
#include "utils/convert.h"

namespace kelto {
namespace bindings {

template <typename T>
T from_real(double re, double im) {
  if constexpr (kelto::is_complex_scalar<T>::value) {
    using P = decltype(T{}.real);
    return T(static_cast<P>(re), static_cast<P>(im));
  } else {
    if (im != 0.0) throw pybind11::type_error("a complex number has no value in a real dtype");
    // Through the engine's conversion: a float beyond an integer type's range
    // (or NaN) has a defined element, as in every other conversion.
    return kelto::convert_element<T>(re);
  }
}

template <typename T>
T from_int(int64_t v) {
  if constexpr (kelto::is_complex_scalar<T>::value) {
    using P = decltype(T{}.real);
    return T(static_cast<P>(v), P(0));
  } else {
    return static_cast<T>(v);
  }
}

template <typename T>
T element_value(pybind11::handle value) {
  PyObject* o = value.ptr();
  if (PyBool_Check(o)) return from_int<T>(o == Py_True ? 1 : 0);
  if (PyLong_Check(o)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow != 0) throw pybind11::value_error("an int beyond 64 bits has no element value");
    if (v == -1 && PyErr_Occurred()) throw pybind11::error_already_set();
    return from_int<T>(static_cast<int64_t>(v));
  }
  if (PyFloat_Check(o)) return from_real<T>(PyFloat_AS_DOUBLE(o), 0.0);
  if (PyComplex_Check(o)) return from_real<T>(PyComplex_RealAsDouble(o), PyComplex_ImagAsDouble(o));
  throw pybind11::type_error(std::string("expected a Python bool, int, float or complex, got ") + Py_TYPE(o)->tp_name);
}

// f(tag) with tag::type the element type of dtype code `code`.
template <typename T>
struct Tag {
  using type = T;
};

template <typename F>
void with_element_type(int64_t code, F&& f) {
  switch (code) {
    case 0: return f(Tag<bool>{});
    case 1: return f(Tag<uint8_t>{});
    case 2: return f(Tag<int8_t>{});
    case 3: return f(Tag<int16_t>{});
    case 4: return f(Tag<int32_t>{});
    case 5: return f(Tag<int64_t>{});
    case 6: return f(Tag<float>{});
    case 7: return f(Tag<double>{});
    case 8: return f(Tag<complex_scalar::complex<float>>{});
    case 9: return f(Tag<complex_scalar::complex<double>>{});
    default: throw pybind11::value_error("unknown dtype code " + std::to_string(code));
  }
}

}  // namespace bindings
}  // namespace kelto
