/*
 * Applies one of nine elementwise or softmax activations, chosen by name, and computes the
 * matching input gradient. A table gives the accepted names and says which are limited to real
 * floating types. The dynamic calls place their tensors in the layer's input, output, delta and
 * input_delta fields, and the dispatch functions read them from there, so the fields must be set
 * before dispatch. For softmax the forward also settles the axis in activation_params before its
 * kernel runs.
 */
#include <cmath>
#include <iostream>

#include "layers/core/layer_core.h"
#include "tensor/nn/tensor_activations.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

using kelto::layers::TensorPtr;

// Only the constructor without a parent hands this to default_name, together with the activation
// name.
int32_t LActivation::total_layers = 0;

namespace {

// The four texts are used only when restricted is true, so unrestricted rows leave them empty.
struct ActivationRow {
  const char* name;
  bool restricted;  // float32 and float64 only
  const char* forward_message;
  const char* forward_location;
  const char* backward_message;
  const char* backward_location;
};

// A new row also needs a branch in both RunMultiActivation and RunMultiActivationGrad, since a
// name found here but matched by no branch would run no kernel.
const ActivationRow kActivations[] = {
    {"relu", true, "ReLu not implemented for non-float tensor", "ReLu",
     "ReLu backward not implemented for non-float tensor", "ReLu backward"},
    {"leaky_relu", true, "LeakyReLu not implemented for non-float tensor", "LeakyReLu",
     "LeakyReLu_backward not implemented for non-float tensor", "LeakyReLu_backward"},
    {"elu", true, "ELu_forward not implemented for non-float tensor", "ELu_forward",
     "ELu_backward not implemented for non-float tensor", "ELu_backward"},
    {"softplus", true, "Softplus not implemented for non-float tensor", "Softplus",
     "Softplus_backward  not implemented for non-float tensor", "Softplus_backward"},
    {"softsign", true, "Softsign not implemented for non-float tensor", "Softsign",
     "Softsign_backward not implemented for non-float tensor", "Softsign_backward"},
    {"sigmoid", false, "", "", "", ""},
    {"hard_sigmoid", true, "HardSigmoid not implemented for non-float tensor", "HardSigmoid",
     "HardSigmoid_backward not implemented for non-float tensor", "HardSigmoid_backward"},
    {"tanh", false, "", "", "", ""},
    {"softmax", true, "Softmax not implemented for non-float tensor", "Softmax",
     "Softmax backward not implemented for non-float tensor", "Softmax"},
};

// The match is exact and case-sensitive; null tells the caller to word its own error.
const ActivationRow* find_row(const std::string& activation) {
  for (const ActivationRow& row : kActivations)
    if (activation == row.name) return &row;
  return nullptr;
}

// A row, refusing a name outside the table (a computation that matched no
// activation would hand out an unwritten tensor).
const ActivationRow& row_of(const std::string& activation) {
  const ActivationRow* row = find_row(activation);
  if (row == nullptr) kelto::ErrorMsg("Unknown activation \"" + activation + "\" for LActivation.");
  return *row;
}

// Used for leaky_relu and elu, whose single number is the first entry; further entries are
// ignored.
float parameter_of(const std::vector<float>& params, const std::string& activation) {
  if (params.empty()) kelto::ErrorMsg("Activation " + activation + " needs its parameter in params.");
  return params[0];
}

// A softmax axis made non-negative for a tensor of `ndim` dimensions, or the
// range message.
float normalised_axis(float axis, int ndim) {
  // With 4 dimensions, -1 becomes 3 and -4 becomes 0, while -5 becomes -1 and 4 stays 4, and both
  // are refused below.
  if (axis < 0) axis = axis + static_cast<float>(ndim);
  if (axis < 0 || axis > static_cast<float>(ndim - 1))
    kelto::ErrorMsg("The axis has to be a number from -(number_of_dimensions)                 to "
                    "(number_of_dimensions - 1)",
                    "LActivation::Softmax");
  return axis;
}

}  // namespace

LActivation::LActivation(std::string activation_in, std::vector<float> params, std::string name_in, int dev_in,
                         int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, activation_in, total_layers), dev_in, mem_level_in) {
  // An unknown name fails at construction here. The constructor with a parent makes no such test,
  // so there the name is first checked by row_of in a dynamic call.
  if (find_row(activation_in) == nullptr)
    kelto::ErrorMsg(
        "Activation only support \"softmax\", \"relu\", \"leakly_relu\", \"sigmoid\", \"softplus\", \"softsign\", "
        "\"hard_sigmoid\", \"tanh\"",
        kelto::file_location("src/layers/core/layer_core", 56, "LActivation"));
  activation = std::move(activation_in);
  activation_params = std::move(params);
  not_owner = true;
}

LActivation::LActivation(Layer*, std::string activation_in, std::vector<float> params, std::string name_in,
                         int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in),
      activation(std::move(activation_in)),
      activation_params(std::move(params)) {}

LActivation::~LActivation() {
  // Only the buffer of backward(d) is this layer's; the dynamic calls leave
  // the caller's tensors in the fields.
  if (delta == owned_delta_.get()) delta = nullptr;
}

std::string LActivation::plot(int flag) { return kelto::layers::plot_node(name, flag ? "LightBlue" : "LightSalmon"); }
void LActivation::forward() {}
void LActivation::backward() {}

void LActivation::backward(Tensor* d) {
  kelto::layers::require(d, "the gradient", "LActivation::backward");
  // The buffer is replaced only when element count, type or device differ, so repeated calls with
  // similar gradients do not allocate.
  if (!owned_delta_ || owned_delta_->numel != d->numel || owned_delta_->dtype != d->dtype ||
      owned_delta_->device != d->device)
    owned_delta_.reset(Tensor::empty_like(d));
  kelto::layers::copy_values(d, owned_delta_.get());
  // delta may still hold a tensor from an earlier backward_dyn; it is only pointed elsewhere, not
  // freed, because that tensor belongs to the caller.
  delta = owned_delta_.get();
  backward();
}

// Needs input to be set, since the axis is checked against its rank. Other activations pass
// through untouched.
bool LActivation::ConfigSoftmaxValid() {
  if (activation != "softmax") return true;
  if (activation_params.empty()) {
    // The default is stored, so the notice appears once per layer and not on every forward.
    activation_params.push_back(-1.0f);
    std::cerr << "No axis for 'Softmax' was specified. Using last one (-1) as default "
              << "(LActivation::Softmax)" << std::endl;
  }
  if (activation_params.size() >= 2)
    kelto::ErrorMsg("Only one axis is supported (" + std::to_string(activation_params.size()) + " were specified)",
                    "LActivation::Softmax");
  // The result replaces the stored value: -1 on a 4-D input becomes 3, and later calls and copies
  // start from 3.
  activation_params[0] = normalised_axis(activation_params[0], input->ndim);
  return true;
}

// The names are distinct, so exactly one branch runs for a name in the table. Softmax reads
// activation_params[0] without a test and relies on ConfigSoftmaxValid having run.
void LActivation::RunMultiActivation() {
  const ActivationRow& row = row_of(activation);
  if (row.restricted && !input->isFloatingType()) kelto::ErrorMsg(row.forward_message, row.forward_location);
  if (activation == "relu") tensorNN::ReLu_forward_templates(input, output);
  if (activation == "leaky_relu")
    tensorNN::LeakyReLu_forward_templates(input, output, parameter_of(activation_params, activation));
  if (activation == "elu") tensorNN::ELu_forward_templates(input, output, parameter_of(activation_params, activation));
  if (activation == "softplus") tensorNN::Softplus_forward_templates(input, output);
  if (activation == "softsign") tensorNN::Softsign_forward_templates(input, output);
  if (activation == "sigmoid") tensorNN::Sigmoid_forward_templates(input, output);
  if (activation == "hard_sigmoid") tensorNN::HardSigmoid_forward_templates(input, output);
  if (activation == "tanh") tensorNN::Tanh_forward_templates(input, output);
  if (activation == "softmax")
    tensorNN::Softmax_forward_templates(input, output, static_cast<int>(activation_params[0]));
}

void LActivation::RunMultiActivationGrad() {
  const ActivationRow& row = row_of(activation);
  // backward_dyn has already matched the element types of delta, input and output, so testing
  // delta covers all three.
  if (row.restricted && !delta->isFloatingType()) kelto::ErrorMsg(row.backward_message, row.backward_location);
  if (activation == "relu") tensorNN::ReLu_backward_templates(delta, input, input_delta);
  if (activation == "leaky_relu")
    tensorNN::LeakyReLu_backward_templates(delta, input, input_delta, parameter_of(activation_params, activation));
  if (activation == "elu")
    tensorNN::ELu_backward_templates(delta, input, input_delta, parameter_of(activation_params, activation));
  if (activation == "softplus") tensorNN::Softplus_backward_templates(delta, input, input_delta);
  if (activation == "softsign") tensorNN::Softsign_backward_templates(delta, input, input_delta);
  // The sigmoid derivative is y(1-y), so the kernel takes the forward result instead of the input:
  // at x = 0, y is 0.5 and the slope 0.25. Tanh, with 1-y*y, and softmax use the output for the
  // same reason.
  if (activation == "sigmoid") tensorNN::Sigmoid_backward_templates(delta, output, input_delta);
  if (activation == "hard_sigmoid") tensorNN::HardSigmoid_backward_templates(delta, input, input_delta);
  if (activation == "tanh") tensorNN::Tanh_backward_templates(delta, output, input_delta);
  // Unlike the forward, this leaves activation_params unchanged; an empty list counts as -1, which
  // is axis 2 for a 3-D output.
  if (activation == "softmax") {
    // An axis no forward has normalised yet is normalised for this call's rank.
    const float axis = activation_params.empty() ? -1.0f : activation_params[0];
    tensorNN::Softmax_backward_templates(delta, output, input_delta,
                                         static_cast<int>(normalised_axis(axis, output->ndim)));
  }
}

Tensor* LActivation::forward_dyn(Tensor* x) {
  kelto::layers::require(x, "x", "LActivation");
  // Refuses an unknown name before any field changes or memory is allocated.
  row_of(activation);
  input = x;
  not_owner = true;
  // The smart pointer holds the result until release, so an error from the axis check or the
  // kernel frees it.
  TensorPtr y(Tensor::empty_templates(x->options));
  output = y.get();
  ConfigSoftmaxValid();
  RunMultiActivation();
  return y.release();
}

// y must be the forward result for this x, because some kernels work from y and others from x. The
// returned gradient has the shape of x and belongs to the caller.
Tensor* LActivation::backward_dyn(Tensor* y_grad, Tensor* y, Tensor* x) {
  kelto::layers::require(y_grad, "y_grad", "LActivation");
  kelto::layers::require(y, "y", "LActivation");
  kelto::layers::require(x, "x", "LActivation");
  row_of(activation);
  // The kernels read every tensor of the call with one element type.
  if (y_grad->dtype != x->dtype || y->dtype != x->dtype)
    kelto::ErrorMsg("LActivation backward needs y_grad, y and x of one data type.");
  not_owner = true;
  TensorPtr x_grad(Tensor::zeros_with_dtypes(x->shape, x->device, x->dtype));
  // All four fields are set anew, so the call does not depend on which forward ran last; they are
  // plain pointers to tensors the layer does not own.
  input = x;
  input_delta = x_grad.get();
  output = y;
  delta = y_grad;
  RunMultiActivationGrad();
  return x_grad.release();
}

// The copy starts from the current parameters, including an axis a forward has already normalised,
// and stays on this layer's device.
Layer* LActivation::share(int index, int, std::vector<Layer*> parent_layers) {
  auto* copy = new LActivation(kelto::layers::first_parent(parent_layers, "LActivation"), activation,
                               activation_params, kelto::layers::share_name(index, name), dev, mem_level);
  copy->source_layer = this;
  return copy;
}

// Differs from share in the name prefix and in taking its device from the caller.
Layer* LActivation::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  auto* copy = new LActivation(kelto::layers::first_parent(parent_layers, "LActivation"), activation,
                               activation_params, "clone_" + name, dev_in, mem_level);
  copy->source_layer = this;
  return copy;
}
