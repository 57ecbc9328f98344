/*
 * Runs a 1-D convolution on the 2-D convolution record by viewing its 3-D tensors as 4-D for the
 * length of a call. forward_dyn and backward_dyn check the operands, then go straight to the real
 * kernels or, for a complex weight, run them on real and imaginary parts. Each backward call
 * computes one gradient, picked by node: 0 for the input, 1 for the weight, 2 for the bias. These
 * calls work through the same descriptor, so its geometry and output_grad belong to the latest
 * one.
 */
#include "layers/conv/layer_conv1D.h"

#include <iostream>

#include "descriptors/descriptor_conv2D.h"
#include "layers/conv/layer_conv2D.h"
#include "layers/conv/layer_conv_complex.h"
#include "layers/conv/layer_conv_record.h"
#include "tensor/nn/tensor_conv.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

using kelto::layers::ScopedView;
using kelto::layers::TensorPtr;

// Counter handed to default_name by the constructors without a parent; reset_name_counter sets it
// back to zero.
int32_t LConv1D::total_layers = 0;

namespace {

const char kSource[] = "src/layers/conv/layer_conv1D";

// Gives only the shape and leaves the tensor alone: [8, 3, 100] yields [8, 3, 100, 1].
std::vector<int64_t> with_unit_axis(const Tensor* t) {
  std::vector<int64_t> shape = t->shape;
  shape.push_back(1);
  return shape;
}

// [N, F, L, 1] results back to [N, F, L].
Tensor* drop_unit_axis(Tensor* t) {
  // Reshapes the tensor in place and returns the same pointer, so ownership does not change. [8,
  // 16, 98, 1] becomes [8, 16, 98]; a shape whose last axis is not 1 is kept as it is.
  std::vector<int64_t> shape = t->shape;
  if (!shape.empty() && shape.back() == 1) shape.pop_back();
  t->reshape_(shape);
  return t;
}

}  // namespace

LConv1D::LConv1D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                 std::string padding, const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate,
                 bool use_bias, std::string name_in, int dev_in, int mem_level_in)
    : LConv1D(new ConvolDescriptor(filters, kernel_size, strides, padding, pads, groups, dilation_rate, use_bias,
                                   mem_level_in),
              std::move(name_in), dev_in, mem_level_in) {}

LConv1D::LConv1D(ConvolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "conv1d", total_layers), dev_in, mem_level_in), descriptor(d) {
  distributed_1d = false;
  not_owner = true;
}

LConv1D::LConv1D(Layer* parent, int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                 std::string padding, const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate,
                 bool use_bias, std::string name_in, int dev_in, int mem_level_in)
    : LConv1D(parent,
              new ConvolDescriptor(filters, kernel_size, strides, padding, pads, groups, dilation_rate, use_bias,
                                   mem_level_in),
              std::move(name_in), dev_in, mem_level_in) {}

LConv1D::LConv1D(Layer*, ConvolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), descriptor(d) {}

LConv1D::~LConv1D() {
  // The record's output and gradients of the dynamic calls belong to their
  // callers; only the buffers this layer made itself are released.
  kelto::layers::release_graph_buffers(this);
  delete descriptor;
  descriptor = nullptr;
}

void LConv1D::reset_name_counter() { total_layers = 0; }

void LConv1D::initialize() {}
void LConv1D::resize(int) {}
std::string LConv1D::plot(int flag) { return kelto::layers::plot_node(name, flag ? "gray" : "White"); }
void LConv1D::forward() {}
void LConv1D::backward() {}

void LConv1D::mem_delta() {
  if (delta != nullptr) return;
  if (parents.empty() || output == nullptr)
    kelto::ErrorMsg("mem_delta() needs a parent layer and the layer's output.");
  // The parent's delta has to exist before the record can point to it as the input gradient.
  parents[0]->mem_delta();
  descriptor->input_grad = parents[0]->delta;
  delta = Tensor::zeros_with_dtypes(output->shape, output->device, output->dtype);
  // Two buffers are booked: delta keeps the layer's 3-D output shape and starts at zero, while the
  // record's gradient has the extra unit axis and starts uninitialised, so it must be written
  // before it is read.
  owned_output_grad_.reset(Tensor::empty_with_dtypes(with_unit_axis(output), output->device, output->dtype));
  descriptor->output_grad = owned_output_grad_.get();
  if (verbosity > 1) std::cout << "Booked delta for: " << name << std::endl;
}

void LConv1D::backward(Tensor* g) {
  descriptor->output_grad = kelto::layers::store_output_grad(owned_output_grad_, g);
  backward();
}

Tensor* LConv1D::forward_dyn(Tensor* w, Tensor* b, Tensor* x) {
  kelto::require_one_device({w, b, x}, KELTO_HERE);
  kelto::layers::require(x, "x", "Conv1D");
  kelto::layers::require(w, "w", "Conv1D");
  if (x->ndim == 4)
    kelto::ErrorMsg("LConv1D only accept 3D input", kelto::file_location(kSource, 159, "forward_dyn"));
  // Stays open until the function returns, so both the real and the complex path below are handed
  // x in its 4-D form.
  ScopedView x_view(x, with_unit_axis(x));
  if (!w->isComplexType()) return drop_unit_axis(kelto::layers::conv2d_real_forward(descriptor, w, b, x));
  return drop_unit_axis(kelto::layers::complex_conv_forward(
      [&](Tensor* wp, Tensor* bp, Tensor* xp) { return kelto::layers::conv2d_real_forward(descriptor, wp, bp, xp); }, w,
      b, x, descriptor->use_bias));
}

// The weight's type alone decides between the real and the complex path, which is why w is checked
// before the split.
Tensor* LConv1D::backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  kelto::require_one_device({w, b, x, y_grad}, KELTO_HERE);
  kelto::layers::require(w, "w", "Conv1D");
  if (w->isComplexType()) return complex_backward(w, b, x, y_grad, node);
  return float_backward(w, b, x, y_grad, node);
}

Tensor* LConv1D::float_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  ConvolDescriptor* d = descriptor;
  kelto::layers::require(x, "x", "Conv1D");
  kelto::layers::require(y_grad, "y_grad", "Conv1D");
  if (x->ndim == 4)
    kelto::ErrorMsg("LConv1D only accept 3D input", kelto::file_location(kSource, 491, "float_backward"));
  {
    // The geometry of the call on x, whatever input the latest forward had.
    ScopedView x_view(x, with_unit_axis(x));
    // The block closes this view before the branches open their own. The geometry has to come
    // first, because the result shapes below are read from it.
    d->build_geometry(w, b, x);
  }
  // Borrowed from the caller: the record keeps this pointer after the call but does not get
  // ownership through it.
  d->output_grad = y_grad;
  if (node == 1) {
    // A frozen layer yields no weight or bias gradient, yet node 0 below still works, so gradients
    // can flow on to earlier layers.
    if (!trainable) return nullptr;
    ScopedView x_view(x, with_unit_axis(x));
    ScopedView g_view(y_grad, with_unit_axis(y_grad));
    // The weight gradient keeps its four axes: 16 filters over 6 channels in 2 groups with kernel
    // length 5 give [16, 3, 5, 1]. Both x and y_grad must be viewed as 4-D while the operation
    // runs.
    return kelto::layers::run_into(
        d->weight_grad,
        Tensor::zeros_with_dtypes({d->_kernal_nums, d->_kernal_channels / d->groups, d->_kernal_rows, d->_kernal_cols},
                                  w->device, w->dtype),
        [&] { tensorNN::Conv2D_weight_grad_templates(d); });
  }
  if (node == 2) {
    if (!trainable) return nullptr;
    // Asking for a bias gradient without a bias is an error here, whereas LConv2D returns null.
    // The trainable test comes first, so a frozen layer returns null in either case.
    if (!d->use_bias) kelto::ErrorMsg("Invoke grad of bias function with use_bias==False in Conv1D.", "");
    kelto::layers::require(b, "b", "Conv1D");
    ScopedView g_view(y_grad, with_unit_axis(y_grad));
    // One value per filter, so there is no unit axis to drop.
    return kelto::layers::run_into(d->bias_grad, Tensor::zeros_with_dtypes({d->_kernal_nums}, b->device, b->dtype),
                                   [&] { tensorNN::Conv2D_bias_grad_templates(d); });
  }
  if (node != 0)
    kelto::ErrorMsg("ONLY backward weight input bias grad", kelto::file_location(kSource, 557, "float_backward"));
  // Only y_grad needs a view: x contributes just its batch size, and the remaining sizes come from
  // the geometry. A [8, 3, 100, 1] result is returned as [8, 3, 100].
  ScopedView g_view(y_grad, with_unit_axis(y_grad));
  return drop_unit_axis(kelto::layers::run_into(
      d->input_grad,
      Tensor::zeros_with_dtypes({x->shape[0], d->_input_channel, d->_input_rows, d->_input_cols}, x->device, x->dtype),
      [&] { tensorNN::Conv2D_x_grad_templates(d); }));
}

Tensor* LConv1D::complex_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  ConvolDescriptor* d = descriptor;
  // Computes one real gradient from real parts. The operands arrive without the unit axis, since
  // float_backward opens its own views; each call goes through the same record, so its result
  // passes through take_result.
  auto real_grad = [&](Tensor* wp, Tensor* bp, Tensor* xp, Tensor* gp) {
    return kelto::layers::take_result(d, float_backward(wp, bp, xp, gp, node));
  };
  return kelto::layers::complex_conv_backward(real_grad, w, b, x, y_grad, node, trainable, d->use_bias,
                                              kelto::layers::kConv2DComplexMessages);
}

void LConv1D::update_weights(Tensor* w, Tensor* b) { kelto::layers::copy_into_params(this, w, b); }
void LConv1D::accumulate_accumulated_gradients(Tensor*, Tensor*) {}
void LConv1D::reset_accumulated_gradients() { kelto::layers::zero_record_accumulators(descriptor); }
void LConv1D::apply_accumulated_gradients() {}

// The copy stays on this layer's device and gets its record tied to this one's tensors, which
// clone does not do. The batch argument is ignored.
Layer* LConv1D::share(int index, int, std::vector<Layer*> parent_layers) {
  LConv1D* copy = kelto::layers::conv_copy(this, parent_layers, kelto::layers::share_name(index, name), dev, "LConv1D");
  kelto::layers::share_record_tensors(copy, copy->descriptor, descriptor, distributed_1d);
  return copy;
}

Layer* LConv1D::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  return kelto::layers::conv_copy(this, parent_layers, name, dev_in, "LConv1D");
}

// The flag is also what share hands to share_record_tensors, so layers shared later follow this
// setting.
void LConv1D::enable_distributed() {
  distributed_1d = true;
  kelto::layers::enable_record_accumulators(this, descriptor);
}
