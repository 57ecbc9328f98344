// _core.kelto functions of the power gradients.
#include "apis/bindings/bindings.h"
#include "tensor/tensor_utils_math.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

void bind_kelto_math(py::module_& m) {
  constexpr auto kOwned = py::return_value_policy::take_ownership;
  m.def("power_grad_of_base", &kelto::power_grad_of_base_impl, "", py::arg("out_grad").none(false),
        py::arg("input").none(false), py::arg("exp").none(false), kOwned);
  m.def("power_grad_of_exp", &kelto::power_grad_of_exp_impl, "", py::arg("out_grad").none(false),
        py::arg("input").none(false), py::arg("exp").none(false), py::arg("out").none(false), kOwned);
}

}  // namespace bindings
}  // namespace kelto
