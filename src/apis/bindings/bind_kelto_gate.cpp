// Functions of _core.kelto for the simulator's gate application, its matrix
// gradient and the one-call builders of parameterised gate matrices.
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "tensor/tensor_utils_gate.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

void bind_kelto_gate(py::module_& m) {
  constexpr auto kOwned = py::return_value_policy::take_ownership;
  auto tensor = [](const char* name) { return py::arg(name).none(false); };

  m.def("apply_gate", &kelto::apply_gate_templates, "", tensor("state"), tensor("matrix"), py::arg("wires"),
        py::arg("adjoint") = false, kOwned);
  m.def("apply_gate_matrix_grad", &kelto::apply_gate_matrix_grad_templates, "", tensor("out_grad"),
        tensor("state"), py::arg("wires"), py::arg("per_sample"), kOwned);
  m.def("angle_gate_matrices", &kelto::angle_gate_matrices_templates, "", py::arg("kind"), tensor("params"), kOwned);
  m.def("angle_gate_matrices_grad", &kelto::angle_gate_matrices_grad_templates, "", py::arg("kind"),
        tensor("params"), tensor("out_grad"), kOwned);
}

}  // namespace bindings
}  // namespace kelto
