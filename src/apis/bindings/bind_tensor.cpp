// The Tensor class and the complex scalar classes of _core.
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "apis/bindings/tensor_fast_methods.h"
#include "tensor/complex_scalar.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// The write count of the elements (Tensor::write_version). The autograd graph reads it
// for every operand of every recorded operation, so it is a plain getter of the type
// rather than a bound property, whose call costs several times more.
PyObject* get_version(PyObject* self, void*) {
  const Tensor* t = as_tensor(self);
  return PyLong_FromLongLong(t == nullptr ? 0 : t->write_version());
}

PyGetSetDef version_getter = {
    "version", &get_version, nullptr,
    "The number of in-place writes into the elements so far. A write through an exported\n"
    "NumPy view of a host tensor is not counted.",
    nullptr};

void install_version_getter(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  py::object descriptor = py::reinterpret_steal<py::object>(PyDescr_NewGetSet(type, &version_getter));
  if (!descriptor) throw py::error_already_set();
  setattr(cls, "version", descriptor);
}

}  // namespace

void bind_kelto_tensor_tensor(ModuleGetter& M) {
  py::module_& m = M("");
  py::class_<Tensor, std::shared_ptr<Tensor>> tensor(m, "Tensor", py::buffer_protocol());
  py::class_<complex_scalar::complex<float>, std::shared_ptr<complex_scalar::complex<float>>> c64(m, "complex64");
  py::class_<complex_scalar::complex<double>, std::shared_ptr<complex_scalar::complex<double>>> c128(m, "complex128");
  c64.def(py::init<float, float>());
  c128.def(py::init<double, double>());

  tensor.def(py::init<>());
  // The code must name where the elements already are: the setter moves
  // nothing, and a wrong code would send host memory to device kernels.
  tensor.def_property(
      "device", [](const Tensor& t) { return t.device; },
      [](Tensor& t, int code) {
        if (t.storage && code != t.storage->device)
          throw py::value_error("device " + std::to_string(code) + " does not match the tensor's storage on device " +
                                std::to_string(t.storage->device) + "; move the tensor with toCPU() or toGPU()");
        t.device = code;
      });
  tensor.def_property_readonly("ndim", [](const Tensor& t) { return t.ndim; });
  tensor.def_property_readonly("size", [](const Tensor& t) { return t.numel; });
  tensor.def_property_readonly("shape", [](const Tensor& t) { return t.shape; });
  tensor.def_property_readonly("stride", [](const Tensor& t) { return t.strides; });
  tensor.def_property_readonly("dtype", [](const Tensor& t) { return t.dtype; });
  tensor.def("clone", &Tensor::clone, py::return_value_policy::take_ownership);
  install_version_getter(tensor);
  tensor.def("alias", &Tensor::alias, py::return_value_policy::take_ownership,
             "A new tensor over the same elements with its own shape and device.");
  tensor.def("restore_written_", &Tensor::restore_written, py::arg("values").none(false), py::arg("version"),
             "Puts back values of this dtype and size that the elements held at the earlier write\n"
             "count `version`, and that count; later writes count on past every count given so far.");

  // One group per area; the order of groups has no visible effect.
  bind_tensor_convert(tensor);
  bind_tensor_device(tensor);
  bind_tensor_math(tensor);
  bind_tensor_comparison(tensor);
  bind_tensor_core(tensor);
  bind_tensor_create(tensor);
  bind_tensor_reduce(tensor);
  bind_tensor_plain_key(tensor);

  tensor_addons(tensor);
}

}  // namespace bindings
}  // namespace kelto
