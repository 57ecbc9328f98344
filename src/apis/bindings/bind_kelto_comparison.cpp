// _core.kelto functions of truth tests, where and masked fill.
#include <pybind11/complex.h>

#include "apis/bindings/bindings.h"
#include "apis/bindings/python_scalars.h"
#include "tensor/tensor_utils_comparison.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

// Registers the truth tests, the three-way choice and the masked fill with its gradient. The
// tensor arguments refuse None, so pybind11 raises a TypeError before native code could meet a
// null pointer. The fill is one Python name with four overloads, which pybind11 tries in the order
// of registration.
void bind_kelto_comparison(py::module_& m) {
  constexpr auto kOwned = py::return_value_policy::take_ownership;
  m.def("all", &kelto::all_dtypes, "if all data in tensor is non-zero", py::arg("A").none(false));
  m.def("any", &kelto::any_dtypes, "if any data in tensor is non-zero", py::arg("A").none(false));
  m.def(
      "where", [](Tensor* c, Tensor* a, Tensor* b) { return kelto::where_templates(c, a, b); },
      py::arg("condition").none(false), py::arg("A").none(false), py::arg("B").none(false), kOwned);
  // Each fill value reaches the overload of its own kind of number.
  m.def(
      "masked_fill_broadcast",
      [](Tensor* in, Tensor* mask, PyFloat v) {
        return kelto::masked_fill_templates<float>(in, mask, static_cast<float>(v.value));
      },
      py::arg("in").none(false), py::arg("mask").none(false), py::arg("value"), kOwned);
  // Stands ahead of the int form because a Python bool is also an int and the earlier matching
  // overload wins.
  m.def(
      "masked_fill_broadcast",
      [](Tensor* in, Tensor* mask, PyBool v) { return kelto::masked_fill_templates<bool>(in, mask, v.value); },
      py::arg("in").none(false), py::arg("mask").none(false), py::arg("value"), kOwned);
  // The value travels as int64_t, so 16777217 does not pass through float, which would round it to
  // 16777216.
  m.def(
      "masked_fill_broadcast",
      [](Tensor* in, Tensor* mask, PyInt v) { return kelto::masked_fill_templates<int64_t>(in, mask, v.value); },
      py::arg("in").none(false), py::arg("mask").none(false), py::arg("value"), kOwned);
  m.def(
      "masked_fill_broadcast",
      [](Tensor* in, Tensor* mask, PyComplex v) {
        // Both parts are narrowed to single precision before the fill.
        return kelto::masked_fill_templates_std_complex_wrapper<float>(in, mask, std::complex<float>(v.value));
      },
      py::arg("in").none(false), py::arg("mask").none(false), py::arg("value"), kOwned);
  m.def("masked_fill_broadcast_grad", &kelto::masked_fill_grad_templates, py::arg("out_grad").none(false),
        py::arg("mask").none(false), py::arg("in_grad").none(false), kOwned);
}

}  // namespace bindings
}  // namespace kelto
