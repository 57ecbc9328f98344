#pragma once
// A direct entry in front of a bound Tensor method whose overload set ends
// with the one-tensor form (`t.add(A)` after the bool, int, float and complex
// forms). A call with exactly one positional Tensor runs that member at once;
// every other call goes to the bound overload set itself, so overload order,
// argument errors, texts and the docstring stay as bound. The scalar forms
// accept no Tensor, so the direct entry changes no call's overload.
//
// pybind11 tries the overloads in order, building a call record for each:
// for a tensor operand that is four refused attempts before the fifth, most
// of a small operation's cost.
#include <pybind11/pybind11.h>

#include <string>

#include "tensor/tensor.h"

namespace kelto {
namespace bindings {

struct DirectTensorMethod {
  PyMethodDef def{};
  std::string name, doc;
  Tensor* (Tensor::*member)(Tensor*) = nullptr;
  PyObject* overloads = nullptr;  // the bound overload set, kept alive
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
    Tensor* result = (self->*(m->member))(other);
    return owned_result(result);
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

// Puts the direct entry in front of `cls.<name>`, which must already be bound
// with the one-tensor overload of `member` as its last form.
template <typename Class>
void direct_tensor_method(Class& cls, const char* name, Tensor* (Tensor::*member)(Tensor*)) {
  namespace py = pybind11;
  auto* m = new DirectTensorMethod();  // lives as long as the class
  py::object bound = cls.attr(name);
  py::object function = py::reinterpret_borrow<py::object>(PyInstanceMethod_Check(bound.ptr())
                                                                 ? PyInstanceMethod_GET_FUNCTION(bound.ptr())
                                                                 : bound.ptr());
  m->name = name;
  m->doc = py::str(function.attr("__doc__"));
  m->member = member;
  m->overloads = function.release().ptr();
  m->tensor_type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  m->def.ml_name = m->name.c_str();
  m->def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&direct_tensor_call));
  m->def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
  m->def.ml_doc = m->doc.c_str();
  py::object capsule = py::reinterpret_steal<py::object>(PyCapsule_New(m, nullptr, nullptr));
  py::object direct = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&m->def, capsule.ptr(), nullptr));
  if (!direct) throw py::error_already_set();
  py::object method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(direct.ptr()));
  if (!method) throw py::error_already_set();
  setattr(cls, name, method);
}

}  // namespace bindings
}  // namespace kelto
