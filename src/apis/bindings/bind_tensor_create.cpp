// Tensor methods of creation, ranges, structured matrices and random tensors.
#include <pybind11/complex.h>
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

constexpr auto kNew = py::return_value_policy::take_ownership;

template <typename T>
void def_full(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def_static("full", &Tensor::full_with_dtypes<T>, py::arg("shape"), py::arg("value"), py::arg("dev"),
                 py::arg("dtype"), kNew);
}

template <typename T>
void def_full_complex(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def_static("full", &Tensor::full_with_dtypes_std_complex_wrapper<T>, py::arg("shape"), py::arg("value"),
                 py::arg("dev"), py::arg("dtype"), kNew);
}

}  // namespace

void bind_tensor_create(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def("conj", &Tensor::conj_with_templates, kNew);
  cls.def_static("multinomial", &Tensor::multinomial_templates, py::arg("in").none(false), py::arg("num_samples"),
                 kNew, "");
  cls.def_static("arange", &Tensor::arange, py::arg("start"), py::arg("end"), py::arg("step"), py::arg("dev"),
                 py::arg("dtype"), kNew, " ");
  cls.def_static("range", &Tensor::range, py::arg("start"), py::arg("end"), py::arg("step"), py::arg("dev"),
                 py::arg("dtype"), kNew, "");
  cls.def_static("linspace", &Tensor::linspace, py::arg("start"), py::arg("end"), py::arg("steps"), py::arg("dev"),
                 py::arg("dtype"), kNew, " ");
  cls.def_static("logspace", &Tensor::logspace, py::arg("start"), py::arg("end"), py::arg("steps"), py::arg("base"),
                 py::arg("dev"), py::arg("dtype"), kNew, "");
  cls.def_static("eye", &Tensor::eye, py::arg("rows"), py::arg("offset"), py::arg("dev"), py::arg("dtype"), kNew);
  cls.def("diag", &Tensor::diag_templates, py::arg("k"), kNew);
  cls.def("triu", &Tensor::triu_templates, py::arg("axis") = 0, kNew, "");
  cls.def("tril", &Tensor::tril_templates, py::arg("axis") = 0, kNew, "");

  cls.def("fill_rand_uniform_withbound_", &Tensor::fill_rand_uniform_withbound_inplace_templates, py::arg("min"),
          py::arg("max"));
  cls.def("fill_rand_uniform_", &Tensor::fill_rand_uniform_inplace_templates, py::arg("v"));
  cls.def("fill_rand_signed_uniform_", &Tensor::fill_rand_signed_uniform_inplace_templates, py::arg("v"));
  cls.def("fill_rand_normal_", &Tensor::fill_rand_normal_inplace_templates, py::arg("m"), py::arg("s"),
          py::arg("fast_math"));
  cls.def("fill_rand_binary_", &Tensor::fill_rand_binary_inplace_templates, py::arg("v"));

  // Tried in this order: a Python int reaches the narrowest integer type
  // that holds it, a float single precision, a complex single precision.
  def_full<bool>(cls);
  def_full<uint8_t>(cls);
  def_full<int8_t>(cls);
  def_full<int16_t>(cls);
  def_full<int32_t>(cls);
  def_full<float>(cls);
  def_full<double>(cls);
  def_full_complex<float>(cls);
  def_full_complex<double>(cls);
  cls.def_static("ones", &Tensor::ones_with_dtypes, py::arg("shape"), py::arg("dev"), py::arg("dtype"), kNew);
  cls.def_static("empty", &Tensor::empty_with_dtypes, py::arg("shape"), py::arg("dev"), py::arg("dtype"), kNew);
  cls.def_static("zeros", &Tensor::zeros_with_dtypes, py::arg("shape"), py::arg("dev"), py::arg("dtype"), kNew);
  cls.def_static("randu", &Tensor::randu_with_dtype, py::arg("shape"), py::arg("low"), py::arg("high"),
                 py::arg("dev"), py::arg("dtype"), kNew);
  cls.def_static("randn", &Tensor::randn_with_dtype, py::arg("shape"), py::arg("mean"), py::arg("std"),
                 py::arg("dev"), py::arg("dtype"), kNew);
}

}  // namespace bindings
}  // namespace kelto
