// _core.kelto entries of the package's fast paths: a tensor with a number in
// the tensor's own element type (one pass, no one-element operand broadcast to
// full size), a tensor filled with a number held exactly in any dtype, the
// promotion table's entry of two dtypes, the shape and layout tests of the
// per-call paths (one call where reading the attributes would take several),
// the square root's derivative, and the broadcasting comparisons, logical
// operations and choice (where) of the elementwise front door.
//
// The number is read as a Python bool, int (int64 range), float or complex and
// converted to the element type with a plain C cast, the conversion NumPy
// applies; float64 and complex128 keep every bit of a Python float.
#include <pybind11/stl.h>

#include <complex>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apis/bindings/bindings.h"
#include "apis/bindings/python_element_value.h"
#include "apis/bindings/tensor_fast_methods.h"
#include "tensor/complex_scalar.h"
#include "tensor/tensor_math_plan.h"
#include "tensor/tensor_promotion.h"
#include "tensor/tensor_utils_math.h"
#include "utils/convert.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

namespace {

constexpr auto kOwned = py::return_value_policy::take_ownership;

Tensor* scalar_arith(Tensor* input, const std::string& op, py::handle value) {
  std::unique_ptr<Tensor> out(Tensor::empty_like(input));
  with_element_type(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T v = element_value<T>(value);
    if (op == "add") {
      kelto::add<T>(input, out.get(), v);
    } else if (op == "sub") {
      kelto::sub<T>(input, out.get(), v);
    } else if (op == "mult") {
      kelto::mult<T>(input, out.get(), v);
    } else if (op == "div") {
      kelto::div<T>(input, out.get(), v);
    } else {
      throw py::value_error("scalar_arith has no operation '" + op + "'");
    }
  });
  return out.release();
}

Tensor* filled(const std::vector<int64_t>& shape, py::handle value, int device, int64_t dtype) {
  Tensor* out = nullptr;
  with_element_type(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    out = Tensor::full_with_dtypes<T>(shape, element_value<T>(value), device, dtype);
  });
  return out;
}

// The Tensor methods of two operands the package calls by name.
using BinaryMethod = Tensor* (Tensor::*)(Tensor*);
const std::map<std::string, BinaryMethod>& binary_methods() {
  static const std::map<std::string, BinaryMethod> methods = {
      {"add", &Tensor::add_tensor_templates},
      {"sub", &Tensor::sub_tensor_templates},
      {"mult", &Tensor::mult_tensor_templates},
      {"div", &Tensor::div_tensor_templates},
      {"greater", &Tensor::greater_with_dtypes},
      {"greater_equal", &Tensor::greater_equal_with_dtypes},
      {"less", &Tensor::less_with_dtypes},
      {"less_equal", &Tensor::less_equal_with_types},
      {"equal", &Tensor::equal_with_types},
      {"not_equal", &Tensor::not_equal_with_types},
      {"logical_and", &Tensor::logical_and_templates},
      {"logical_or", &Tensor::logical_or_with_dtypes},
      {"logical_xor", &Tensor::logical_xor_with_dtypes},
  };
  return methods;
}

// a.op(b) for operands of one shape (the Tensor method of that name), or None
// for operands the caller must broadcast first.
py::object same_shape_binary(const std::string& op, Tensor* a, Tensor* b) {
  const auto& methods = binary_methods();
  const auto it = methods.find(op);
  if (it == methods.end()) throw py::value_error("same_shape_binary has no operation '" + op + "'");
  if (a->shape != b->shape) return py::none();
  return py::cast((a->*(it->second))(b), kOwned);
}

// a op b broadcast to their common shape (stride 0, no expanded copies).
template <elementwise::CompareOp kOp>
Tensor* broadcast_compare(Tensor* a, Tensor* b) {
  return elementwise::compare(kOp, a, b, elementwise::Shapes::kBroadcast);
}

void bind_broadcast_comparisons(py::module_& m) {
  using elementwise::CompareOp;
  const std::pair<const char*, TwoTensorFunction> broadcasting[] = {
      {"broadcast_greater", &broadcast_compare<CompareOp::kGreater>},
      {"broadcast_greater_equal", &broadcast_compare<CompareOp::kGreaterEqual>},
      {"broadcast_less", &broadcast_compare<CompareOp::kLess>},
      {"broadcast_less_equal", &broadcast_compare<CompareOp::kLessEqual>},
      {"broadcast_equal", &broadcast_compare<CompareOp::kEqual>},
      {"broadcast_not_equal", &broadcast_compare<CompareOp::kNotEqual>},
      {"broadcast_logical_and", &broadcast_compare<CompareOp::kLogicalAnd>},
      {"broadcast_logical_or", &broadcast_compare<CompareOp::kLogicalOr>},
      {"broadcast_logical_xor", &broadcast_compare<CompareOp::kLogicalXor>},
  };
  for (const auto& [name, f] : broadcasting) {
    m.def(name, f, "a op b as a bool tensor of their broadcast shape, on a's device.", py::arg("a").none(false),
          py::arg("b").none(false), kOwned);
    direct_tensor_function(m, name, f);
  }
}

}  // namespace

void bind_kelto_fast_paths(py::module_& m) {
  bind_broadcast_comparisons(m);
  m.def("broadcast_where", &elementwise::choose,
        "condition ? x : y over the broadcast shape of the three, each read in place (no expanded\n"
        "copies); the condition is read as bool, x and y in their promoted dtype, the result on x's device.",
        py::arg("condition").none(false), py::arg("x").none(false), py::arg("y").none(false), kOwned);
  m.def("scalar_arith", &scalar_arith,
        "input op value in input's own dtype and device (op: add, sub, mult, div); the value is\n"
        "converted to the element type as NumPy converts it.",
        py::arg("input").none(false), py::arg("op"), py::arg("value"), kOwned);
  m.def("filled", &filled, "A tensor of shape with every element value, converted to dtype as NumPy converts it.",
        py::arg("shape"), py::arg("value"), py::arg("dev"), py::arg("dtype"), kOwned);
  m.def(
      "promote_types", [](int64_t a, int64_t b) { return tensorT::promoteTypes(a, b); },
      "The result dtype of an elementwise operation on tensors of dtypes a and b (10: none).", py::arg("a"),
      py::arg("b"));
  m.def("same_shape_binary", &same_shape_binary,
        "a.op(b) (op: add, sub, mult, div, a comparison or logical_and, _or, _xor) when a and b have one\n"
        "shape, else None.",
        py::arg("op"),
        py::arg("a").none(false), py::arg("b").none(false));
  m.def("sqrt_grad", &kelto::sqrt_grad_templates, "out_grad / (2 conj(s)), s the forward square root.",
        py::arg("out_grad").none(false), py::arg("s").none(false), kOwned);
  m.def(
      "same_layout",
      [](const Tensor& a, const Tensor& b) {
        return a.dtype == b.dtype && a.device == b.device && a.shape == b.shape;
      },
      "True when a and b have one dtype, device and shape.", py::arg("a").none(false), py::arg("b").none(false));
}

}  // namespace bindings
}  // namespace kelto
