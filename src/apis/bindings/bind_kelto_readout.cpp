// Functions of _core.kelto for the simulator's read-outs: the one-wire
// expectations, the probabilities of listed wires and the reduced density
// matrices, each with its gradient, and how many wires the latter read.
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "tensor/tensor_utils_readout.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

void bind_kelto_readout(py::module_& m) {
  constexpr auto kOwned = py::return_value_policy::take_ownership;
  auto tensor = [](const char* name) { return py::arg(name).none(false); };

  m.def("wire_expectations", &kelto::wire_expectations_templates, "", tensor("probs"), tensor("eigvals"),
        py::arg("wires"), kOwned);
  m.def("wire_expectations_grad", &kelto::wire_expectations_grad_templates, "", tensor("out_grad"),
        tensor("eigvals"), py::arg("wires"), py::arg("size"), kOwned);
  m.def("wire_probabilities", &kelto::wire_probabilities_templates, "", tensor("values"), py::arg("wires"),
        py::arg("rows") = -1, kOwned);
  m.def("wire_probabilities_grad", &kelto::wire_probabilities_grad_templates, "", tensor("out_grad"),
        tensor("values"), py::arg("wires"), py::arg("rows") = -1, kOwned);
  m.def("reads_wires_in_one_pass", &kelto::reads_wires_in_one_pass, "", tensor("values"), py::arg("count"));
  m.def("reduced_density_matrices", &kelto::reduced_density_matrices_templates, "", tensor("state"),
        py::arg("kept"), py::arg("rows") = -1, kOwned);
  m.def("reduced_density_matrices_grad", &kelto::reduced_density_matrices_grad_templates, "", tensor("out_grad"),
        tensor("state"), py::arg("kept"), py::arg("rows") = -1, kOwned);
}

}  // namespace bindings
}  // namespace kelto
