/*
 * Computes the 2-D transposed convolution and its weight, bias and input gradients, working
 * through one descriptor record that holds the geometry and the tensor pointers the kernels use.
 * forward_dyn and backward_dyn branch on the type of w: a real weight goes straight to the
 * kernels, while a complex one is broken into several real passes through the same real routines.
 * Results are new tensors handed to the caller. The graph-style forward() and backward() have
 * empty bodies here, whereas mem_delta, update_weights and the accumulator methods act on buffers
 * held by the layer and its record.
 */
#include "layers/conv/layer_convT2D.h"

#include "descriptors/descriptor_convT2D.h"
#include "layers/conv/layer_conv2D.h"
#include "layers/conv/layer_conv_complex.h"
#include "layers/conv/layer_conv_record.h"
#include "tensor/nn/tensor_conv.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

using kelto::layers::TensorPtr;

// Handed to default_name by the constructors without a parent; those with a parent take the name
// as given and leave the counter alone.
int32_t LConvT2D::total_layers = 0;

namespace {

// Filled by position, so the order must stay input, bias not trainable, bias without use_bias, or
// a refusal would report the wrong cause.
const kelto::layers::ComplexConvMessages kConvT2DMessages{
    "Invokes grad function of input with ConvT2D is not trainable.",
    "Invokes grad function of bias with ConvT2D is not trainable.",
    "Invokes grad function of bias with use_bias == False in ConvT2D."};

Tensor* convt2d_real_forward(ConvolDescriptorT2D* d, Tensor* w, Tensor* b, Tensor* x) {
  kelto::layers::require(x, "x", "ConvT2D");
  kelto::layers::require(w, "w", "ConvT2D");
  if (d->use_bias) kelto::layers::require(b, "b", "ConvT2D");
  // Has to run before the next line, which takes whatever d->output holds as the tensor to fill.
  d->build_dynamic_templates(w, b, x);
  // The same pointer is both slot and fresh tensor: if the kernel throws, run_into frees it and
  // clears d->output.
  return kelto::layers::run_into(d->output, d->output, [&] { tensorNN::ConvT2D_forward_templates(d); });
}

}  // namespace

LConvT2D::LConvT2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                   std::string padding, const std::vector<int>& pads, int groups,
                   const std::vector<int>& dilation_rate, bool use_bias, std::string name_in, int dev_in,
                   int mem_level_in)
    : LConvT2D(new ConvolDescriptorT2D(filters, kernel_size, strides, padding, pads, groups, dilation_rate, use_bias,
                                       mem_level_in),
               std::move(name_in), dev_in, mem_level_in) {}

// Takes over d, which the destructor deletes, so one record must not be given to two layers.
LConvT2D::LConvT2D(ConvolDescriptorT2D* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "convT2d", total_layers), dev_in, mem_level_in), descriptor(d) {
  distributed = false;
  not_owner = true;
}

LConvT2D::LConvT2D(Layer* parent, int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                   std::string padding, const std::vector<int>& pads, int groups,
                   const std::vector<int>& dilation_rate, bool use_bias, std::string name_in, int dev_in,
                   int mem_level_in)
    : LConvT2D(parent,
               new ConvolDescriptorT2D(filters, kernel_size, strides, padding, pads, groups, dilation_rate, use_bias,
                                       mem_level_in),
               std::move(name_in), dev_in, mem_level_in) {}

LConvT2D::LConvT2D(Layer*, ConvolDescriptorT2D* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), descriptor(d) {}

LConvT2D::~LConvT2D() {
  kelto::layers::release_graph_buffers(this);
  delete descriptor;
  descriptor = nullptr;
}

void LConvT2D::reset_name_counter() { total_layers = 0; }

void LConvT2D::initialize() {}
void LConvT2D::resize(int n) { descriptor->resize(n); }
std::string LConvT2D::plot(int flag) { return kelto::layers::plot_node(name, flag ? "gray" : "White"); }
void LConvT2D::forward() {}
void LConvT2D::backward() {}

void LConvT2D::mem_delta() {
  // A second call keeps the existing delta; booking again would overwrite the only pointer the
  // destructor frees.
  if (delta != nullptr) return;
  kelto::layers::book_record_delta(this, descriptor, descriptor->output);
}

void LConvT2D::backward(Tensor* g) {
  // The record gets a layer-owned copy, so g need not outlive this call.
  descriptor->output_grad = kelto::layers::store_output_grad(owned_output_grad_, g);
  backward();
}

Tensor* LConvT2D::forward_dyn(Tensor* w, Tensor* b, Tensor* x) {
  kelto::require_one_device({w, b, x}, KELTO_HERE);
  // Must precede the type test, which dereferences w.
  kelto::layers::require(w, "w", "ConvT2D");
  if (!w->isComplexType()) return convt2d_real_forward(descriptor, w, b, x);
  // Needs three real passes instead of four. For single elements w = 1+2i and x = 3+4i without
  // bias they give 3, 8 and 3*7 = 21, so the real part is 3-8 = -5 and the imaginary part 21-3-8 =
  // 10.
  return kelto::layers::complex_conv_forward(
      [&](Tensor* wp, Tensor* bp, Tensor* xp) { return convt2d_real_forward(descriptor, wp, bp, xp); }, w, b, x,
      descriptor->use_bias);
}

Tensor* LConvT2D::backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  kelto::require_one_device({w, b, x, y_grad}, KELTO_HERE);
  kelto::layers::require(w, "w", "ConvT2D");
  // The two paths answer refused requests differently. For a layer that is not trainable the real
  // path returns null for node 2 and still computes node 0, while the complex path raises an error
  // for both.
  if (w->isComplexType()) return ConvT2D_complex_backward(w, b, x, y_grad, node);
  return ConvT2D_float_backward(w, b, x, y_grad, node);
}

Tensor* LConvT2D::ConvT2D_float_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  ConvolDescriptorT2D* d = descriptor;
  kelto::layers::require(x, "x", "ConvT2D");
  kelto::layers::require(y_grad, "y_grad", "ConvT2D");
  // The geometry of the call on x, whatever input the latest forward had.
  d->build_geometry(w, b, x);
  // Borrowed from the caller; the gradient kernels receive only the record, so they find it there.
  d->output_grad = y_grad;
  if (node == 1) {
    if (!trainable) return nullptr;
    // The shape follows the weight layout, input channels first: 8 input channels, 16 output
    // channels, 2 groups and a 3x3 kernel give [8, 8, 3, 3].
    return kelto::layers::run_into(
        d->weight_grad,
        Tensor::zeros_with_dtypes(
            {d->_input_channel, d->_output_channels / d->groups, d->_kernal_rows, d->_kernal_cols}, w->device,
            w->dtype),
        [&] { tensorNN::ConvT2D_weight_grad_templates(d); });
  }
  if (node == 2) {
    if (!trainable || !d->use_bias) return nullptr;
    kelto::layers::require(b, "b", "ConvT2D");
    return kelto::layers::run_into(d->bias_grad, Tensor::zeros_with_dtypes({d->_kernal_nums}, b->device, b->dtype),
                                   [&] { tensorNN::ConvT2D_bias_grad_templates(d); });
  }
  if (node != 0)
    kelto::ErrorMsg("ONLY backward weight,input or bias's grad",
                    kelto::file_location("src/layers/conv/layer_convT2D", 444, "ConvT2D_float_backward"));
  return kelto::layers::run_into(
      d->input_grad,
      Tensor::zeros_with_dtypes({x->shape[0], d->_input_channel, d->_input_rows, d->_input_cols}, x->device, x->dtype),
      [&] { tensorNN::ConvT2D_x_grad_templates(d); });
}

Tensor* LConvT2D::ConvT2D_complex_backward(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) {
  ConvolDescriptorT2D* d = descriptor;
  auto real_grad = [&](Tensor* wp, Tensor* bp, Tensor* xp, Tensor* gp) {
    // Each partial gradient is freed inside complex_conv_backward, so the record must drop its
    // pointer to it first.
    return kelto::layers::take_result(d, ConvT2D_float_backward(wp, bp, xp, gp, node));
  };
  return kelto::layers::complex_conv_backward(real_grad, w, b, x, y_grad, node, trainable, d->use_bias,
                                              kConvT2DMessages);
}

// A null b leaves the bias as it is; a null w or a layer without a weight in params is an error.
void LConvT2D::update_weights(Tensor* w, Tensor* b) { kelto::layers::copy_into_params(this, w, b); }
void LConvT2D::accumulate_accumulated_gradients(Tensor*, Tensor*) {}
void LConvT2D::reset_accumulated_gradients() { kelto::layers::zero_record_accumulators(descriptor); }
void LConvT2D::apply_accumulated_gradients() {}

Layer* LConvT2D::share(int index, int, std::vector<Layer*> parent_layers) {
  LConvT2D* copy = kelto::layers::conv_copy(this, parent_layers, kelto::layers::share_name(index, name), dev, "LConvT2D");
  // The copy uses the very same weight, bias and gradient tensors, plus the accumulators when this
  // layer is distributed.
  kelto::layers::share_record_tensors(copy, copy->descriptor, descriptor, distributed);
  return copy;
}

// Unlike share, builds a layer from the settings alone: no weight or gradient is carried over, and
// accumulators are set up anew if this layer has them.
Layer* LConvT2D::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  LConvT2D* copy = kelto::layers::conv_copy(this, parent_layers, name, dev_in, "LConvT2D");
  if (distributed) copy->enable_distributed();
  return copy;
}

void LConvT2D::enable_distributed() {
  distributed = true;
  kelto::layers::enable_record_accumulators(this, descriptor);
}
