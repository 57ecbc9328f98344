// GPU memory switches, the GPU count and the build query of _core.kelto.
#include <iostream>

#include "apis/bindings/bindings.h"
#include "memory/gpu_mem_config.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

namespace {

#if defined(KELTO_GPU_OFF)
constexpr bool kGpuCompiled = false;
#else
constexpr bool kGpuCompiled = true;
#endif

}  // namespace

void bind_kelto_device(py::module_& m) {
  m.def("IfUseDynamicGPUMem", &ConfigIfUseDynamicGPUMem, "ConfigIfUseDynamicGPUMem");
  m.def(
      "SetUseDynamicGPUMem",
      [](bool flag) {
        ConfigSetUseDynamicGPUMem(flag);
        return flag;
      },
      "ConfigSetUseDynamicGPUMem", py::arg("flag"));
  m.def("DumpGpuMemInfo", &ConfigDumpGpuMemInfo, "ConfigDumpGpuMemInfo", py::arg("flag") = kFirstGpuCode);
  m.def("GetGPUDeviceCount", &GetGPUDeviceCount, "GetGPUDeviceCount");
  // Whether this build has GPU support (a build made without it says so).
  m.def(
      "if_gpu_compiled",
      [] {
        std::cout << "flag " << (kGpuCompiled ? 1 : 0) << std::endl;
        return kGpuCompiled;
      },
      "if_gpu_compiled");
}

}  // namespace bindings
}  // namespace kelto
