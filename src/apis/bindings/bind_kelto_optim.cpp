// The optimizer update steps of _core.kelto. The package optimizers pass every
// argument by position; the keyword spellings are part of the interface.
#include "apis/bindings/bindings.h"
#include "optimizers/optim_steps.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// An update rule whose first argument, the parameter, counts the step as one
// write into its elements.
template <typename... Rest>
auto stepping(void (*step)(Tensor*, Rest...)) {
  return [step](Tensor* param, Rest... rest) {
    step(param, rest...);
    param->mark_written();
  };
}

}  // namespace

void bind_kelto_optim(py::module_& m) {
  auto tensor = [](const char* name) { return py::arg(name).none(false); };

  // maxvcap is read only with AMSGrad; the package passes None without it.
  m.def(
      "Adamstep",
      [](Tensor* params, Tensor* grad, float lr, float beta1, float beta2, float epsilon, int t, Tensor* mT, Tensor* vT,
         Tensor* maxvcap, bool if_amsgrad) {
        if (if_amsgrad && maxvcap == nullptr)
          throw py::type_error("Adamstep(): maxvcap must be a Tensor with if_amsgrad");
        kelto::adam_step(params, grad, lr, beta1, beta2, epsilon, t, mT, vT, maxvcap, if_amsgrad);
        params->mark_written();
      },
      " ", tensor("params"), tensor("grad"), py::arg("lr"), py::arg("beta1"), py::arg("beta2"), py::arg("epsilon"),
      py::arg("t"), tensor("mT"), tensor("vT"), py::arg("maxvcap").none(true), py::arg("if_amsgrad"));
  m.def("SGDstep", stepping(&kelto::sgd_step), "C++: kelto::SGDstep(class Tensor*), List<float>,...", tensor("param"),
        tensor("grad"), py::arg("lr"), tensor("mT"), py::arg("momentum"), py::arg("nesterov"));
  m.def("AdamDeltaStep", stepping(&kelto::adam_delta_step), "C++: kelto::AdamDeltaStep(class Tensor*), List<float>,...",
        tensor("param"), tensor("grad"), py::arg("lr"), py::arg("beta"), py::arg("espilon"), tensor("mT"),
        tensor("aT"));
  m.def("AdamGradStep", stepping(&kelto::adam_grad_step), "C++: kelto::AdamGradStep(class Tensor*), List<float>,...",
        tensor("param"), tensor("grad"), py::arg("lr"), py::arg("espilon"), tensor("mT"));
  m.def("AdamMaxStep", stepping(&kelto::adam_max_step), "C++: kelto::AdamMaxStep(class Tensor*), List<float>,...",
        tensor("param"), tensor("grad"), py::arg("lr"), py::arg("beta1"), py::arg("beta2"), py::arg("espilon"),
        py::arg("t"), tensor("mT"), tensor("vT"));
  m.def("RmsPropStep", stepping(&kelto::rmsprop_step), "C++: kelto::RmsPropStep(class Tensor*), List<float>,...",
        tensor("param"), tensor("grad"), py::arg("lr"), py::arg("beta"), py::arg("espilon"), tensor("mT"));
}

}  // namespace bindings
}  // namespace kelto
