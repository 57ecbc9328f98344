// Tensor methods of device placement and moves.
#include "apis/bindings/bindings.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

// Adds the device methods to the Python Tensor class. CPU and GPU hand Python a new tensor that it
// must free, hence take_ownership, while toCPU and toGPU are documented as moving the receiver
// itself and pass no policy. The device code is optional except in toGPU and getDeviceID; the
// latter is static and needs no tensor.
void bind_tensor_device(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def("toCPU", &Tensor::toCPU, "Move a tensor to the CPU.\n\nC++: Tensor::toCPU(int) --> void",
          py::arg("dev") = kelto::kHostDeviceCode);
  cls.def("CPU", &Tensor::CPU, "Clone a new tensor to the CPU.", py::arg("dev") = kelto::kHostDeviceCode,
          py::return_value_policy::take_ownership);
  cls.def("GPU", &Tensor::GPU, "Clone a new tensor to the GPU.", py::arg("dev") = kelto::kFirstGpuCode,
          py::return_value_policy::take_ownership);
  cls.def("toGPU", &Tensor::toGPU, "Move a tensor to the GPU.\n\nC++: Tensor::toGPU(int) --> void", py::arg("dev"));
  cls.def("isCPU", &Tensor::isCPU, "Check if the tensor is in CPU.\n\n  \n int\n\nC++: Tensor::isCPU() --> int");
  cls.def("isGPU", &Tensor::isGPU, "Check if the tensor is in GPU.\n\n  \n int\n\nC++: Tensor::isGPU() --> int");
  cls.def_static("getDeviceID", &Tensor::getDeviceID, py::arg("dev"));
}

}  // namespace bindings
}  // namespace kelto
