// Functions of _core.kelto for top-k, sort gradients, cumulative sums,
// log-softmax, the mean gradient, the Kronecker product, complex parts and
// the Hermitian eigen-solvers.
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "tensor/tensor_utils_linalg.h"
#include "tensor/tensor_utils_reduce.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

// Binds the reductions, their gradients, the Kronecker product and the eigen-solvers straight to
// native functions, with no conversion code between. Python owns the returned tensors. Defaults
// are part of the interface, and they differ between related functions, so a gradient call should
// repeat the settings of its forward call explicitly.
void bind_kelto_reduce(py::module_& m) {
  constexpr auto kOwned = py::return_value_policy::take_ownership;
  // Names a tensor argument that refuses None, so the native side does not receive a null pointer
  // for it.
  auto tensor = [](const char* name) { return py::arg(name).none(false); };

  m.def("topK", &kelto::topk_templates, "topk", tensor("A"), py::arg("k"), py::arg("axis") = -1,
        py::arg("if_descent") = true, kOwned);
  m.def("argtopK", &kelto::argtopk_templates, "argtopk", tensor("A"), py::arg("k"), py::arg("axis") = -1,
        py::arg("if_descent") = true, kOwned);
  // overload_cast picks one signature, as the address of an overloaded function is ambiguous.
  // if_descent has no default although axis before it does, so it must be given, by keyword if
  // axis is left out.
  m.def("topKgrad", py::overload_cast<Tensor*, Tensor*, int, int, bool>(&kelto::topk_grad_templates), "topk",
        tensor("A"), tensor("grad"), py::arg("k"), py::arg("axis") = -1, py::arg("if_descent"), kOwned);
  // Sorts count as ascending by default here, whereas topK and argtopK default to descending.
  m.def("sortgrad", py::overload_cast<Tensor*, Tensor*, int, bool, bool>(&kelto::sort_grad_templates),
        "sort_grad_templates", tensor("A"), tensor("grad"), py::arg("axis") = -1, py::arg("if_descent") = false,
        py::arg("stable") = true, kOwned);
  m.def("cumsum", py::overload_cast<Tensor*, int>(&kelto::cumsum_templates), "cumsum", tensor("A"),
        py::arg("axis") = -1, kOwned);
  m.def("cumsumgrad", py::overload_cast<Tensor*, int>(&kelto::cumsumgrad_templates), "cumsumgrad", tensor("grad"),
        py::arg("axis") = -1, kOwned);
  m.def("log_softmax", py::overload_cast<Tensor*, int>(&kelto::log_softmax_templates), "log_softmax",
        tensor("input"), py::arg("axis"), kOwned);
  // Takes the forward output rather than the input: exp(out) gives back the softmax values that
  // the derivative needs.
  m.def("log_softmax_grad", py::overload_cast<Tensor*, Tensor*, int>(&kelto::log_softmax_grad_templates),
        "log_softmax_grad", tensor("out_grad"), tensor("out"), py::arg("axis"), kOwned);
  m.def("kron", &kelto::kron_templates, "", tensor("t1"), tensor("t2"), kOwned);
  m.def("kron_t1grad", &kelto::kron_grad_t1_templates, "", tensor("out_grad"), tensor("t1"), tensor("t2"), kOwned);
  m.def("kron_t2grad", &kelto::kron_grad_t2_templates, "", tensor("out_grad"), tensor("t1"), tensor("t2"), kOwned);
  // The shape is passed in because a gradient of a mean over all elements does not reveal the
  // input's shape.
  m.def("mean_all_grad", &kelto::mean_all_grad, "", tensor("out_grad"), py::arg("shape"), kOwned);
  m.def("real", &kelto::real, "", tensor("in"), kOwned);
  m.def("imag", &kelto::imag, "", tensor("in"), kOwned);
  m.def("eigvalsh", &kelto::eigvalsh, "", tensor("in"), kOwned);
  m.def("eigh", &kelto::eigh, "", tensor("in"), kOwned);
  // Takes the matrix itself, not its eigenvectors, after the gradient of the eigenvalues.
  m.def("eigvalsh_grad", &kelto::eigvalsh_grad, "", tensor("l_grad"), tensor("in"), kOwned);
}

}  // namespace bindings
}  // namespace kelto
