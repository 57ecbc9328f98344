// Tensor methods of truth tests, classification, logic and comparison.
#include "apis/bindings/bindings.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

// Registers on the Python Tensor class the methods that ask yes-or-no questions of elements, each
// name forwarding straight to a native member function. The calls fall into two shapes:
// whole-tensor tests that hand back a plain bool, and methods whose result is a new tensor, which
// carry kOwned so that Python deletes it with its wrapper. A method added with kOwned must return
// a heap tensor that nothing else will free.
void bind_tensor_comparison(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  constexpr auto kOwned = py::return_value_policy::take_ownership;
  cls.def("nonzero", &Tensor::nonzero_dtypes, kOwned);
  cls.def("all", &Tensor::all_dtypes,
          "Test whether all elements evaluate to True.\n\n  \n    bool\n\nC++: Tensor::all() --> bool");
  cls.def("any", &Tensor::any_dtypes,
          "Test whether any element evaluates to True.\n\n  \n    bool\n\nC++: Tensor::any() --> bool");
  // Shares its native function with any, so the two names give the same answer and a change to
  // that function alters both.
  cls.def("is_nonzero", &Tensor::any_dtypes);
  cls.def("isfinite", &Tensor::isfinite_with_dtypes, kOwned);
  cls.def("isinf", &Tensor::isinf_with_dtypes, kOwned);
  cls.def("isnan", &Tensor::isnan_with_dtypes, kOwned);
  cls.def("isneginf", &Tensor::isneginf_with_dtype, kOwned);
  cls.def("isposinf", &Tensor::isposinf_with_dtype, kOwned);
  // In this and the other two-operand methods, none(false) makes pybind11 reject None with a
  // TypeError before native code runs.
  cls.def("logical_and", &Tensor::logical_and_templates, py::arg("A").none(false), kOwned);
  cls.def("logical_or", &Tensor::logical_or_with_dtypes, py::arg("A").none(false), kOwned);
  cls.def("logical_xor", &Tensor::logical_xor_with_dtypes, py::arg("A").none(false), kOwned);
  cls.def("logical_not", &Tensor::logical_not_with_dtypes, kOwned);
  cls.def("greater", &Tensor::greater_with_dtypes, py::arg("A").none(false), kOwned);
  cls.def("greater_equal", &Tensor::greater_equal_with_dtypes, py::arg("A").none(false), kOwned);
  cls.def("less", &Tensor::less_with_dtypes, py::arg("A").none(false), kOwned);
  cls.def("less_equal", &Tensor::less_equal_with_types, py::arg("A").none(false), kOwned);
  cls.def("equal", &Tensor::equal_with_types, py::arg("A").none(false), kOwned);
  cls.def("not_equal", &Tensor::not_equal_with_types, py::arg("A").none(false), kOwned);
}

}  // namespace bindings
}  // namespace kelto
