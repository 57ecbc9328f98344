// Functions and constants of the submodule _core.kelto.
#include "apis/bindings/bindings.h"
#include "memory/cpu_mem_manager.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

void kelto_addons(py::module_& m) {
  bind_kelto_layer_factories(m);
  bind_kelto_optim(m);
  m.def("IfUseDynamicCPUMem", &ConfigIfUseDynamicCPUMem, "ConfigIfUseDynamicCPUMem");
  m.def(
      "SetUseDynamicCPUMem",
      [](bool flag) {
        ConfigSetUseDynamicCPUMem(flag);
        return flag;
      },
      "ConfigSetUseDynamicCPUMem", py::arg("flag"));
  m.attr("DEV_CPU") = kHostDeviceCode;
  // The most axes a tensor holds, for Python code that stages a reduction within it.
  m.attr("MAX_AXES") = Tensor::kMaxDims;
  for (int k = 0; k < kServedGpuCount; ++k) m.attr(("DEV_GPU_" + std::to_string(k)).c_str()) = kFirstGpuCode + k;
}

void bind_kelto_apis_kelto(ModuleGetter& M) {
  py::module_& m = M("kelto");
  kelto_addons(m);
  bind_kelto_device(m);
  bind_kelto_comparison(m);
  bind_kelto_math(m);
  bind_kelto_create(m);
  bind_kelto_core(m);
  bind_kelto_reduce(m);
  bind_kelto_gate(m);
  bind_kelto_readout(m);
  bind_kelto_fast_paths(m);
}

}  // namespace bindings
}  // namespace kelto
