// Tensor methods of copies, fills and element-type conversion.
#include <pybind11/complex.h>

#include "apis/bindings/bindings.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

void bind_tensor_convert(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  // Returns the same Python object when the native call hands back the tensor itself.
  cls.def(
      "toDtype",
      [](py::object self, int64_t dtype, bool if_new) -> py::object {
        Tensor* t = self.cast<Tensor*>();
        Tensor* result = t->toDtype(dtype, if_new);
        if (result == t) return self;
        return py::cast(result, py::return_value_policy::take_ownership);
      },
      py::arg("dtype"), py::arg("if_new") = false);
  cls.def("astype", &Tensor::astype, py::arg("new_dtype"), py::return_value_policy::take_ownership);
  // Only a bool takes the bool overload: any other object would otherwise convert by its truth.
  cls.def("fill_", &Tensor::fill_with_dtypes_<bool>, py::arg("v").noconvert());
  cls.def("fill_", &Tensor::fill_with_dtypes_<uint8_t>, py::arg("v"));
  cls.def("fill_", &Tensor::fill_with_dtypes_<int8_t>, py::arg("v"));
  cls.def("fill_", &Tensor::fill_with_dtypes_<int16_t>, py::arg("v"));
  cls.def("fill_", &Tensor::fill_with_dtypes_<int32_t>, py::arg("v"));
  cls.def("fill_", &Tensor::fill_with_dtypes_<int64_t>, py::arg("v"));
  cls.def("fill_", &Tensor::fill_with_dtypes_<float>, py::arg("v"));
  cls.def("fill_", &Tensor::fill_std_complex_pybind_<float>, py::arg("v"));
}

}  // namespace bindings
}  // namespace kelto
