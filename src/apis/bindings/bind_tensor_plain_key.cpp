// Tensor.select_plain, Tensor.set_select_plain and Tensor.fill_select_plain:
// a read, a write and a fill with a number through a key of Python ints and
// slices alone, read here from the key itself, with no select texts to write
// and parse again. They answer None (False) for any other key, a key to
// refuse among them, so the package's own key reading keeps every other form
// and every refusal text. Tensor.select_positions
// reads a list of positions along one axis the same way.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "apis/bindings/bindings.h"
#include "apis/bindings/python_element_value.h"
#include "apis/bindings/tensor_fast_methods.h"
#include "utils/index_parsing.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

namespace {

using kelto::utils::AxisSelection;

struct PlainKey {
  std::vector<AxisSelection> axes;  // one per axis of the tensor
  std::vector<int64_t> dropped;     // 1 for an axis picked by an int
  int64_t count = 1;                // elements selected
};

// Reads `key` over `shape`: an int, a slice or a tuple of them, at most one
// per axis, each int inside its axis and each slice selecting something.
// False for any other key (nothing is raised).
bool read_plain_key(PyObject* key, const std::vector<int64_t>& shape, PlainKey* out) {
  const bool many = PyTuple_CheckExact(key);
  const Py_ssize_t items = many ? PyTuple_GET_SIZE(key) : 1;
  if (shape.empty() || items == 0 || items > static_cast<Py_ssize_t>(shape.size())) return false;
  out->axes.reserve(shape.size());
  out->dropped.reserve(shape.size());
  for (size_t d = 0; d < shape.size(); ++d) {
    const int64_t extent = shape[d];
    if (static_cast<Py_ssize_t>(d) >= items) {
      out->axes.push_back(AxisSelection{extent, 0, 1, {}});
      out->dropped.push_back(0);
      out->count *= extent;
      continue;
    }
    PyObject* item = many ? PyTuple_GET_ITEM(key, static_cast<Py_ssize_t>(d)) : key;
    if (PyLong_CheckExact(item)) {  // bool and the NumPy integers take the package's reading
      int overflow = 0;
      const long long i = PyLong_AsLongLongAndOverflow(item, &overflow);
      if (overflow != 0 || i < -extent || i >= extent) return false;
      out->axes.push_back(AxisSelection{1, i < 0 ? i + extent : i, 1, {}});
      out->dropped.push_back(1);
    } else if (PySlice_Check(item)) {
      Py_ssize_t start = 0, stop = 0, step = 0;
      if (PySlice_Unpack(item, &start, &stop, &step) < 0) {  // a zero step or a bound that is no index
        PyErr_Clear();
        return false;
      }
      const Py_ssize_t count = PySlice_AdjustIndices(static_cast<Py_ssize_t>(extent), &start, &stop, step);
      if (count == 0) return false;
      out->axes.push_back(AxisSelection{count, start, step, {}});
      out->dropped.push_back(0);
      out->count *= count;
    } else {
      return false;
    }
  }
  return true;
}

PyTypeObject* tensor_type() {
  static PyTypeObject* const type = reinterpret_cast<PyTypeObject*>(py::type::of<Tensor>().ptr());
  return type;
}

// The Tensor of `o` when it is one, else null.
Tensor* tensor_of(PyObject* o) { return PyObject_TypeCheck(o, tensor_type()) ? as_tensor(o) : nullptr; }

PyObject* refuse_arguments(const char* usage) {
  PyErr_SetString(PyExc_TypeError, usage);
  return nullptr;
}

PyObject* select_plain(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  Tensor* self = nargs == 2 ? tensor_of(args[0]) : nullptr;
  if (self == nullptr) return refuse_arguments("Tensor.select_plain(key) takes one key");
  PlainKey key;
  if (!read_plain_key(args[1], self->shape, &key)) Py_RETURN_NONE;
  try {
    return owned_result(self->select_axes(std::move(key.axes), std::move(key.dropped)));
  } catch (...) {
    return raised_as_python_error();
  }
}

PyObject* set_select_plain(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  Tensor* self = nargs == 3 ? tensor_of(args[0]) : nullptr;
  if (self == nullptr) return refuse_arguments("Tensor.set_select_plain(key, value) takes a key and a Tensor");
  Tensor* value = tensor_of(args[2]);
  PlainKey key;
  // A value of another dtype, device or element count takes the package's conversions.
  if (value == nullptr || value->dtype != self->dtype || value->device != self->device ||
      !read_plain_key(args[1], self->shape, &key) || value->numel != key.count) {
    Py_RETURN_FALSE;
  }
  try {
    self->set_select_axes(std::move(key.axes), value);
  } catch (...) {
    return raised_as_python_error();
  }
  Py_RETURN_TRUE;
}

// An exact Python bool, int, float or complex number: what the package hands
// over, converted so that a C cast gives NumPy's element.
bool is_plain_number(PyObject* o) {
  return PyBool_Check(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyComplex_CheckExact(o);
}

PyObject* fill_select_plain(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  Tensor* self = nargs == 3 ? tensor_of(args[0]) : nullptr;
  if (self == nullptr || !is_plain_number(args[2])) {
    return refuse_arguments("Tensor.fill_select_plain(key, value) takes a key and a Python number");
  }
  PlainKey key;
  if (!read_plain_key(args[1], self->shape, &key)) Py_RETURN_FALSE;
  try {
    with_element_type(self->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      const T element = element_value<T>(py::handle(args[2]));
      self->fill_select_axes(std::move(key.axes), &element);
    });
  } catch (...) {
    return raised_as_python_error();
  }
  Py_RETURN_TRUE;
}

// Exact Python ints of 64 bits, else false.
bool read_int(PyObject* o, int64_t* value) {
  if (!PyLong_CheckExact(o)) return false;
  int overflow = 0;
  *value = PyLong_AsLongLongAndOverflow(o, &overflow);
  return overflow == 0;
}

PyObject* select_positions(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  constexpr const char* kUsage = "Tensor.select_positions(axis, positions) takes an int and a list of ints";
  Tensor* self = nargs == 3 ? tensor_of(args[0]) : nullptr;
  int64_t axis = 0;
  if (self == nullptr || !read_int(args[1], &axis) || !PyList_CheckExact(args[2])) return refuse_arguments(kUsage);
  const Py_ssize_t count = PyList_GET_SIZE(args[2]);
  std::vector<int64_t> positions(static_cast<size_t>(count));
  for (Py_ssize_t k = 0; k < count; ++k) {
    if (!read_int(PyList_GET_ITEM(args[2], k), &positions[static_cast<size_t>(k)])) return refuse_arguments(kUsage);
  }
  try {
    return owned_result(self->select_positions(axis, std::move(positions)));
  } catch (...) {
    return raised_as_python_error();
  }
}

PyMethodDef plain_key_methods[] = {
    {"select_plain", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&select_plain)), METH_FASTCALL,
     "select_plain(key) -> Tensor or None\n\nThe elements a key of Python ints and slices selects (an int drops its "
     "axis); None for any other key, or one that selects nothing or lies outside the tensor."},
    {"set_select_plain", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&set_select_plain)),
     METH_FASTCALL,
     "set_select_plain(key, value) -> bool\n\nWrites `value` (a Tensor of this dtype and device with the selection's "
     "element count) at the elements a key of Python ints and slices selects; False, writing nothing, for any "
     "other key or value."},
    {"fill_select_plain", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fill_select_plain)),
     METH_FASTCALL,
     "fill_select_plain(key, value) -> bool\n\nSets the elements a key of Python ints and slices selects to the "
     "Python number `value`, converted to this dtype with a C cast; False, writing nothing, for any other key."},
    {"select_positions", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&select_positions)),
     METH_FASTCALL,
     "select_positions(axis, positions) -> Tensor\n\nThe positions (a list of ints, negative ones from the end) "
     "along one axis, every other axis whole; the axis is kept."},
};

}  // namespace

void bind_tensor_plain_key(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  for (PyMethodDef& def : plain_key_methods) {
    py::object function = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&def, nullptr, nullptr));
    if (!function) throw py::error_already_set();
    py::object method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(function.ptr()));
    if (!method) throw py::error_already_set();
    setattr(cls, def.ml_name, method);
  }
}

}  // namespace bindings
}  // namespace kelto
