#pragma once
// A direct entry in front of a bound two-tensor function: a Tensor method
// whose overload set ends with the one-tensor form (`t.add(A)` after the
// bool, int, float and complex forms), or a module function of two tensors.
// A call with exactly two positional Tensors (self and the operand) runs the
// function at once; every other call goes to the bound function itself, so
// overload order, argument errors, texts and the docstring stay as bound. The
// scalar forms accept no Tensor, so the direct entry changes no call's
// overload.
//
// pybind11 tries the overloads in order, building a call record for each:
// for a tensor operand that is four refused attempts before the fifth, most
// of a small operation's cost; even a single overload costs a record.
#include <pybind11/pybind11.h>

#include <string>

#include "tensor/tensor.h"

namespace kelto {
namespace bindings {

using TwoTensorFunction = Tensor* (*)(Tensor*, Tensor*);

struct DirectTensorMethod {
  PyMethodDef def{};
  std::string name, doc;
  TwoTensorFunction function = nullptr;
  PyObject* overloads = nullptr;  // the bound function, kept alive
  PyTypeObject* tensor_type = nullptr;
};

// The Tensor held by an instance already known to be of the bound class (its
// only C++ type, so no type lookup is needed); null while not constructed.
inline Tensor* as_tensor(PyObject* o) {
  auto* inst = reinterpret_cast<pybind11::detail::instance*>(o);
  if (!inst->simple_layout || !inst->simple_holder_constructed) return nullptr;
  return static_cast<Tensor*>(inst->simple_value_holder[0]);
}

// A new result handed to Python, owned by it, as the bound overload returns it.
inline PyObject* owned_result(Tensor* result) {
  static const pybind11::detail::type_info* const tensor_info = pybind11::detail::get_type_info(typeid(Tensor));
  return pybind11::detail::type_caster_generic::cast(result, pybind11::return_value_policy::take_ownership, {},
                                                     tensor_info, nullptr, nullptr)
      .ptr();
}

// Sets the Python error of the exception being handled, as a bound function
// would translate it; returns null for the caller to return.
inline PyObject* raised_as_python_error() {
  try {
    throw;
  } catch (pybind11::error_already_set& e) {
    e.restore();
    return nullptr;
  } catch (...) {
    // The module's own translations, as the bound overload would apply them.
    if (pybind11::detail::apply_exception_translators(
            pybind11::detail::get_local_internals().registered_exception_translators))
      return nullptr;
    if (pybind11::detail::apply_exception_translators(
            pybind11::detail::get_internals().registered_exception_translators))
      return nullptr;
    PyErr_SetString(PyExc_SystemError, "Exception escaped from default exception translator!");
    return nullptr;
  }
}

inline PyObject* direct_tensor_call(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  auto* m = static_cast<DirectTensorMethod*>(PyCapsule_GetPointer(capsule, nullptr));
  const bool direct = nargs == 2 && kwnames == nullptr && PyObject_TypeCheck(args[0], m->tensor_type) &&
                      PyObject_TypeCheck(args[1], m->tensor_type);
  Tensor* self = direct ? as_tensor(args[0]) : nullptr;
  Tensor* other = direct ? as_tensor(args[1]) : nullptr;
  if (self == nullptr || other == nullptr) {
    return PyObject_Vectorcall(m->overloads, args, static_cast<size_t>(nargs), kwnames);
  }
  try {
    return owned_result(m->function(self, other));
  } catch (...) {
    return raised_as_python_error();
  }
}

// The direct entry of `bound` (a pybind11 function) named `name`.
inline pybind11::object direct_entry(pybind11::handle bound, const char* name, TwoTensorFunction function,
                                     pybind11::handle tensor_class) {
  namespace py = pybind11;
  auto* m = new DirectTensorMethod();  // lives as long as the module
  py::object target = py::reinterpret_borrow<py::object>(
      PyInstanceMethod_Check(bound.ptr()) ? PyInstanceMethod_GET_FUNCTION(bound.ptr()) : bound.ptr());
  m->name = name;
  m->doc = py::str(target.attr("__doc__"));
  m->function = function;
  m->overloads = target.release().ptr();
  m->tensor_type = reinterpret_cast<PyTypeObject*>(tensor_class.ptr());
  m->def.ml_name = m->name.c_str();
  m->def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&direct_tensor_call));
  m->def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
  m->def.ml_doc = m->doc.c_str();
  py::object capsule = py::reinterpret_steal<py::object>(PyCapsule_New(m, nullptr, nullptr));
  py::object direct = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&m->def, capsule.ptr(), nullptr));
  if (!direct) throw py::error_already_set();
  return direct;
}

// Puts the direct entry in front of the method `cls.<name>`, which must
// already be bound with `function`'s one-tensor form as its last overload.
template <typename Class>
void direct_tensor_method(Class& cls, const char* name, TwoTensorFunction function) {
  namespace py = pybind11;
  py::object direct = direct_entry(cls.attr(name), name, function, cls);
  py::object method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(direct.ptr()));
  if (!method) throw py::error_already_set();
  setattr(cls, name, method);
}

// Puts the direct entry in front of the module function `module.<name>`, a
// function of two tensors bound as `function` (the Tensor class bound first).
inline void direct_tensor_function(pybind11::module_& module, const char* name, TwoTensorFunction function) {
  namespace py = pybind11;
  setattr(module, name, direct_entry(module.attr(name), name, function, py::type::of<Tensor>()));
}

}  // namespace bindings
}  // namespace kelto
