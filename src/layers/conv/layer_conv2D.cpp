/*
 * Computes 2-D convolutions and their gradients through a ConvolDescriptor, which carries the
 * operands, geometry and result slots to the tensorNN operations. A call checks its operands,
 * refreshes the geometry, sets the gradient pointer where needed and then runs one operation
 * through run_into. Complex weights take a detour that repeats the real path on real and imaginary
 * parts. conv2d_real_forward also serves the 1-D layer, so a change to it affects both. Because
 * the descriptor is rewritten on every call, one layer must not run two calls at the same time.
 */
#include "layers/conv/layer_conv2D.h"

#include <iostream>

#include "descriptors/descriptor_conv2D.h"
#include "layers/conv/layer_conv_complex.h"
#include "layers/conv/layer_conv_record.h"
#include "tensor/nn/tensor_conv.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

using kelto::layers::TensorPtr;

int32_t LConv2D::total_layers = 0;

namespace kelto::layers {

// The bias is required only when the record uses one, so b may be null otherwise. The record must
// be built before run_into, since d->output is read as the result tensor right after it.
Tensor* conv2d_real_forward(ConvolDescriptor* d, Tensor* w, Tensor* b, Tensor* x) {
  require(x, "x", "Conv2D");
  require(w, "w", "Conv2D");
  if (d->use_bias) require(b, "b", "Conv2D");
  d->build_dynamic_templates(w, b, x);
  return run_into(d->output, d->output, [&] { tensorNN::Conv2D_forward_templates(d); });
}

// The new tensor is complete before the old one is deleted. This keeps the slot valid if the copy
// throws, and it also works when values is the very tensor in the slot. The slot must own its
// tensor, because it is deleted here.
void replace_with_copy(Tensor*& slot, Tensor* values) {
  require(values, "the gradient", "update_deltas()");
  TensorPtr fresh(Tensor::zeros_like(values));
  kelto::copyTensor(values, fresh.get());
  delete slot;
  slot = fresh.release();
}

}  // namespace kelto::layers

namespace {

ConvolDescriptor* new_record(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                             const std::string& padding, const std::vector<int>& pads, int groups,
                             const std::vector<int>& dilation_rate, bool use_bias, int mem_level) {
  // The caller receives a raw owning pointer; the constructors below pass it to a layer, whose
  // destructor deletes it.
  return new ConvolDescriptor(filters, kernel_size, strides, padding, pads, groups, dilation_rate, use_bias, mem_level);
}

}  // namespace

LConv2D::LConv2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                 std::string padding, const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate,
                 bool use_bias, std::string name_in, int dev_in, int mem_level_in)
    : LConv2D(new_record(filters, kernel_size, strides, padding, pads, groups, dilation_rate, use_bias, mem_level_in),
              std::move(name_in), dev_in, mem_level_in) {}

LConv2D::LConv2D(ConvolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "conv2d", total_layers), dev_in, mem_level_in), descriptor(d) {
  distributed = false;
  not_owner = true;
}

LConv2D::LConv2D(Layer* parent, int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                 std::string padding, const std::vector<int>& pads, int groups, const std::vector<int>& dilation_rate,
                 bool use_bias, std::string name_in, int dev_in, int mem_level_in)
    : LConv2D(parent,
              new_record(filters, kernel_size, strides, padding, pads, groups, dilation_rate, use_bias, mem_level_in),
              std::move(name_in), dev_in, mem_level_in) {}

// The parent is not stored here, and the name is taken as given instead of being filled in from
// total_layers.
LConv2D::LConv2D(Layer*, ConvolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), descriptor(d) {}

LConv2D::~LConv2D() {
  kelto::layers::release_graph_buffers(this);
  // Each layer deletes its own record, so share and clone must give their copies a separate
  // descriptor.
  delete descriptor;
  descriptor = nullptr;
}

void LConv2D::reset_name_counter() { total_layers = 0; }

void LConv2D::initialize() {}
void LConv2D::resize(int n) { descriptor->resize(n); }
std::string LConv2D::plot(int flag) { return kelto::layers::plot_node(name, flag ? "gray" : "White"); }
void LConv2D::forward() {}
void LConv2D::backward() {}
void LConv2D::backward(Tensor*) {}

void LConv2D::mem_delta() {
  // A second call keeps the booked delta, so pointers to it stay valid.
  if (delta != nullptr) return;
  // Shapes come from the record's output, not the layer's, so the record needs one by this point.
  kelto::layers::book_record_delta(this, descriptor, descriptor->output);
}

Tensor* LConv2D::forward_dyn(Tensor* w, Tensor* b, Tensor* x) {
  kelto::require_one_device({w, b, x}, KELTO_HERE);
  kelto::layers::require(w, "w", "Conv2D");
  // The real path returns the result of a single kernel run. The complex path gets the same
  // function as a callback, and each run rebuilds the record for the parts it is given.
  if (!w->isComplexType()) return kelto::layers::conv2d_real_forward(descriptor, w, b, x);
  return kelto::layers::complex_conv_forward(
      [&](Tensor* wp, Tensor* bp, Tensor* xp) { return kelto::layers::conv2d_real_forward(descriptor, wp, bp, xp); }, w,
      b, x, descriptor->use_bias);
}

Tensor* LConv2D::backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  kelto::require_one_device({w, b, x, y_grad}, KELTO_HERE);
  kelto::layers::require(w, "w", "Conv2D");
  // w was checked above because its type picks the path; x and y_grad are checked in
  // float_backward, which the real path enters directly.
  if (w->isComplexType()) return complex_backward(w, b, x, y_grad, node);
  return float_backward(w, b, x, y_grad, node);
}

Tensor* LConv2D::float_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  ConvolDescriptor* d = descriptor;
  kelto::layers::require(x, "x", "Conv2D");
  kelto::layers::require(y_grad, "y_grad", "Conv2D");
  // The geometry of the call on x, whatever input the latest forward had.
  d->build_geometry(w, b, x);
  // Must be set before any branch, as the gradient operations receive nothing but the record. The
  // tensor remains the caller's.
  d->output_grad = y_grad;
  if (node == 1) {
    if (!trainable) return nullptr;
    // The channel axis is divided by the groups: 64 filters, 32 channels, 2 groups and a 3 x 3
    // kernel give [64, 16, 3, 3]. The result takes the weight's device and type.
    return kelto::layers::run_into(
        d->weight_grad,
        Tensor::zeros_with_dtypes({d->_kernal_nums, d->_kernal_channels / d->groups, d->_kernal_rows, d->_kernal_cols},
                                  w->device, w->dtype),
        [&] { tensorNN::Conv2D_weight_grad_templates(d); });
  }
  if (node == 2) {
    // Returns null before b is looked at, so a layer without a bias may be called with a null b.
    if (!trainable || !d->use_bias) return nullptr;
    kelto::layers::require(b, "b", "Conv2D");
    return kelto::layers::run_into(d->bias_grad, Tensor::zeros_with_dtypes({d->_kernal_nums}, b->device, b->dtype),
                                   [&] { tensorNN::Conv2D_bias_grad_templates(d); });
  }
  if (node != 0)
    kelto::ErrorMsg("ONLY backward weight, input or bias's grad",
                    kelto::file_location("src/layers/conv/layer_conv2D", 500, "float_backward"));
  // Not tied to trainable: a frozen layer still has to pass the gradient on to the layers before
  // it. The batch size is read from x and the other axes from the geometry built above.
  return kelto::layers::run_into(
      d->input_grad,
      Tensor::zeros_with_dtypes({x->shape[0], d->_input_channel, d->_input_rows, d->_input_cols}, x->device, x->dtype),
      [&] { tensorNN::Conv2D_x_grad_templates(d); });
}

Tensor* LConv2D::complex_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  ConvolDescriptor* d = descriptor;
  // Wraps the real gradient as a callback for the complex scheme. Successive calls write to the
  // same gradient slot of the record, so each result goes through take_result before it is
  // returned.
  auto real_grad = [&](Tensor* wp, Tensor* bp, Tensor* xp, Tensor* gp) {
    return kelto::layers::take_result(d, float_backward(wp, bp, xp, gp, node));
  };
  return kelto::layers::complex_conv_backward(real_grad, w, b, x, y_grad, node, trainable, d->use_bias,
                                              kelto::layers::kConv2DComplexMessages);
}

// Stores private copies, so the caller keeps both of its tensors. Replacing a slot deletes the old
// tensor, which is why the record is pointed at the new one straight afterwards; otherwise it
// would hold a freed address. If delta_x is null, the error comes after delta has already been
// replaced.
void LConv2D::update_deltas(Tensor* delta_y, Tensor* delta_x) {
  kelto::layers::replace_with_copy(delta, delta_y);
  descriptor->output_grad = delta;
  kelto::layers::replace_with_copy(input_delta, delta_x);
  descriptor->input_grad = input_delta;
}

void LConv2D::update_weights(Tensor* w, Tensor* b) { kelto::layers::copy_into_params(this, w, b); }

void LConv2D::accumulate_accumulated_gradients(Tensor*, Tensor*) {}

void LConv2D::reset_accumulated_gradients() { kelto::layers::zero_record_accumulators(descriptor); }

void LConv2D::apply_accumulated_gradients() {}

Layer* LConv2D::share(int index, int, std::vector<Layer*> parent_layers) {
  LConv2D* copy = kelto::layers::conv_copy(this, parent_layers, kelto::layers::share_name(index, name), dev, "LConv2D");
  // This step separates share from clone: the copy's record is tied to the tensors of this one,
  // with the distributed flag passed along.
  kelto::layers::share_record_tensors(copy, copy->descriptor, descriptor, distributed);
  return copy;
}

Layer* LConv2D::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  LConv2D* copy = kelto::layers::conv_copy(this, parent_layers, name, dev_in, "LConv2D");
  // Goes through the method rather than copying the flag, so the copy also gets accumulators for
  // its own record.
  if (distributed) copy->enable_distributed();
  return copy;
}

void LConv2D::enable_distributed() {
  distributed = true;
  // Takes both the layer and its record, so the descriptor has to exist already.
  kelto::layers::enable_record_accumulators(this, descriptor);
}

Tensor* LConv2D::get_gw() { return nullptr; }
Tensor* LConv2D::get_gb() { return nullptr; }
Tensor* LConv2D::get_gx() { return nullptr; }
