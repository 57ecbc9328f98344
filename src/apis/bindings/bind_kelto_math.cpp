// _core.kelto functions of the gradients of the elementary functions and the
// broadcasting arithmetic of the elementwise front door.
#include "apis/bindings/bindings.h"
#include "apis/bindings/tensor_fast_methods.h"
#include "tensor/tensor_math_plan.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

// Registers the gradient rules of the elementary functions, then the broadcasting arithmetic.
// Functions of two tensors are registered twice under one name, once through m.def and once
// through direct_tensor_function, from the same function pointer. The gradient rules with three or
// four tensors go through m.def alone. Tensor arguments refuse None, and Python owns the results.
void bind_kelto_math(py::module_& m) {
  constexpr auto kOwned = py::return_value_policy::take_ownership;
  // The second keyword tells which tensor the rule expects. exp_grad takes the forward result,
  // since the derivative of exp is exp itself, and tanh_grad takes the output y, from which 1 -
  // y*y follows; log_grad takes the input. The binding cannot tell a wrong choice, as each is a
  // tensor.
  auto grad2 = [&](const char* name, Tensor* (*f)(Tensor*, Tensor*), const char* second) {
    m.def(name, f, "", py::arg("out_grad").none(false), py::arg(second).none(false), kOwned);
    direct_tensor_function(m, name, f);
  };
  grad2("mult_grad", &kelto::mult_grad_templates_impl, "other_opr");
  grad2("div_dxgrad", &kelto::div_dx_grad_templates_impl, "y");
  // Has three operands, so it does not fit grad2. The quotient out stands in for the numerator:
  // the derivative of a / y by y is -out / y.
  m.def("div_dygrad", &kelto::div_dy_grad_templates_impl, "", py::arg("out_grad").none(false),
        py::arg("out").none(false), py::arg("y").none(false), kOwned);
  grad2("exp_grad", &kelto::exp_grad_templates_impl, "result");
  grad2("log_grad", &kelto::log_grad_templates_impl, "input");
  grad2("square_grad", &kelto::square_grad_templates_impl, "input");
  m.def("power_grad_of_base", &kelto::power_grad_of_base_impl, "", py::arg("out_grad").none(false),
        py::arg("input").none(false), py::arg("exp").none(false), kOwned);
  // Takes the forward result as well, because the derivative of b^e by e is b^e * ln(b).
  m.def("power_grad_of_exp", &kelto::power_grad_of_exp_impl, "", py::arg("out_grad").none(false),
        py::arg("input").none(false), py::arg("exp").none(false), py::arg("out").none(false), kOwned);
  grad2("asin_grad", &kelto::asin_grad_impl, "input");
  grad2("acos_grad", &kelto::acos_grad_impl, "input");
  grad2("tanh_grad", &kelto::tanh_grad_templates, "output");
  grad2("atan_grad", &kelto::atan_grad_templates, "self");

  // a op b broadcast to their common shape (stride 0, no expanded copies),
  // in the promoted dtype.
  using elementwise::BinaryOp;
  using elementwise::Shapes;
  // The lambdas capture nothing, which lets them convert to plain function pointers and share one
  // table.
  const std::pair<const char*, TwoTensorFunction> broadcasting[] = {
      {"broadcast_add", [](Tensor* a, Tensor* b) { return elementwise::binary(BinaryOp::kAdd, a, b, Shapes::kBroadcast); }},
      {"broadcast_sub",
       [](Tensor* a, Tensor* b) {
         // The dtype pair is checked before the subtraction starts; the other operations in the
         // table have no such check.
         sub_scalar_check(a->dtype, b->dtype);
         return elementwise::binary(BinaryOp::kSub, a, b, Shapes::kBroadcast);
       }},
      {"broadcast_mult",
       [](Tensor* a, Tensor* b) { return elementwise::binary(BinaryOp::kMult, a, b, Shapes::kBroadcast); }},
      {"broadcast_div", [](Tensor* a, Tensor* b) { return elementwise::binary(BinaryOp::kDiv, a, b, Shapes::kBroadcast); }},
      {"broadcast_maximum",
       [](Tensor* a, Tensor* b) { return elementwise::binary(BinaryOp::kMaximum, a, b, Shapes::kBroadcast); }},
      {"broadcast_minimum",
       [](Tensor* a, Tensor* b) { return elementwise::binary(BinaryOp::kMinimum, a, b, Shapes::kBroadcast); }},
      {"broadcast_pow",
       [](Tensor* a, Tensor* b) {
         // Tests the exponent alone; a bool base goes on to the power operation.
         if (b->isBoolType()) ErrorMsg("Not support bool exponent in power().");
         return elementwise::binary(BinaryOp::kPower, a, b, Shapes::kBroadcast);
       }},
  };
  for (const auto& [name, f] : broadcasting) {
    m.def(name, f, py::arg("a").none(false), py::arg("b").none(false), kOwned);
    direct_tensor_function(m, name, f);
  }
}

}  // namespace bindings
}  // namespace kelto
