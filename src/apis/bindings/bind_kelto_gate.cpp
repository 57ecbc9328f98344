// Functions of _core.kelto for the simulator's gate application, its matrix
// gradient, the one-call builders of parameterised gate matrices, the one-wire
// read-out, the probabilities of listed wires and the reduced density matrices.
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "tensor/tensor_utils_gate.h"
#include "tensor/tensor_utils_readout.h"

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
  m.def("wire_expectations", &kelto::wire_expectations_templates, "", tensor("probs"), tensor("eigvals"),
        py::arg("wires"), kOwned);
  m.def("wire_expectations_grad", &kelto::wire_expectations_grad_templates, "", tensor("out_grad"),
        tensor("eigvals"), py::arg("wires"), py::arg("size"), kOwned);
  m.def("wire_probabilities", &kelto::wire_probabilities_templates, "", tensor("values"), py::arg("wires"), kOwned);
  m.def("wire_probabilities_grad", &kelto::wire_probabilities_grad_templates, "", tensor("out_grad"),
        tensor("values"), py::arg("wires"), kOwned);
  m.def("reduced_density_matrices", &kelto::reduced_density_matrices_templates, "", tensor("state"),
        py::arg("kept"), kOwned);
  m.def("reduced_density_matrices_grad", &kelto::reduced_density_matrices_grad_templates, "", tensor("out_grad"),
        tensor("state"), py::arg("kept"), kOwned);
}

}  // namespace bindings
}  // namespace kelto
