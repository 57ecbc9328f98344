/*
 * Validates a convolution record before a kernel touches it, then runs the host or GPU kernel
 * chosen by the device of the input or of the output gradient. Each entry point builds a
 * Requirements object from the weight, which fixes the expected element type, and checks the
 * tensors it names against sizes computed from the record's geometry. The batch size is not taken
 * from the record but from the first extent of the input or output gradient. The kernels receive
 * only the record and find their operands and results in it.
 */
#include "tensor/nn/tensor_conv.h"

#include <cstdint>
#include <string>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "hardware/cpu/nn/cpu_conv.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// The kernels read every tensor of a record as the weight's element type with
// the sizes of the last build; a tensor set later that does not fit would
// make them read or write outside it. Sizes and types are checked only for the
// element types the kernels serve (the kernels refuse the others with their
// own messages before touching any element).
class Requirements {
 public:
  // A null weight gives dtype -1, so the initialisers never dereference it and the body can raise
  // a named error. dtype_ is declared before served_, which reads it; keep that order. Codes 6 to
  // 9 are float32, float64, complex64 and complex128.
  Requirements(Tensor* weight, const char* op)
      : dtype_(weight ? weight->dtype : -1), served_(dtype_ >= 6 && dtype_ <= 9), op_(op) {
    if (weight == nullptr) kelto::ErrorMsg(std::string(op) + ": the record has no weight; build it first");
  }
  void require(Tensor* t, int64_t numel, const char* role) const {
    // A null tensor raises whatever the weight's type. For a type the kernels do not serve, a
    // non-null tensor passes with any size, leaving the refusal to the kernel.
    if (t != nullptr && (!served_ || (t->numel == numel && t->dtype == dtype_))) return;
    kelto::ErrorMsg(std::string(op_) + ": the " + role +
                    " is missing or does not match the record's geometry and element type");
  }

 private:
  int64_t dtype_;
  bool served_;
  const char* op_;
};

// Returns 0 for null instead of dereferencing it, so that the require call that follows can report
// the missing tensor by its role.
int64_t batch_of(Tensor* t) { return t ? t->shape[0] : 0; }

// The input is required first, so a missing one raises before its device is read. The workspace
// matters to the host kernels only and has no batch factor: 3 channels, a 3x3 kernel and a 4x4
// output need 3 * 9 * 16 = 432 elements. The cast comes first in that product to make all of it
// 64-bit.
void check_conv_common(ConvolDescriptor* d, const Requirements& r, int64_t batch) {
  r.require(d->input, batch * d->_input_channel * d->_input_rows * d->_input_cols, "input");
  if (d->input && d->input->isCPU())
    r.require(d->cpu_workspace,
              static_cast<int64_t>(d->_kernal_channels) * d->_kernal_rows * d->_kernal_cols * d->_output_rows *
                  d->_output_cols,
              "workspace");
}

int64_t conv_output_numel(ConvolDescriptor* d, int64_t batch) {
  return batch * d->_output_channels * d->_output_rows * d->_output_cols;
}

// Unlike the plain convolution check, this one also covers the weight's size. With 4 input
// channels, 8 kernels in 2 groups and a 3x3 kernel it expects 4 * (8 / 2) * 9 = 144 elements. The
// workspace is sized by the input's rows and columns, not the output's.
void check_convt_common(ConvolDescriptorT2D* d, const Requirements& r) {
  const int64_t batch = batch_of(d->input);
  r.require(d->weight, d->_input_channel * (d->_kernal_nums / d->groups) * d->_kernal_rows * d->_kernal_cols,
            "weight");
  r.require(d->input, batch * d->_input_channel * d->_input_rows * d->_input_cols, "input");
  if (d->input->isCPU())
    r.require(d->cpu_workspace,
              d->_output_channels * d->_kernal_rows * d->_kernal_cols * d->_input_rows * d->_input_cols, "workspace");
}

// The batch comes from the input, so requiring an output gradient of this size also ties its batch
// to the input's.
int64_t convt_output_numel(ConvolDescriptorT2D* d) {
  return batch_of(d->input) * d->_output_channels * d->_output_rows * d->_output_cols;
}

}  // namespace

namespace tensorNN {

void Conv2D_forward_templates(ConvolDescriptor* d) {
  // Comes first because the batch is read from the input's shape next.
  if (d->input == nullptr || d->input->ndim != 4) kelto::ErrorMsg("Tensors are not 4D", KELTO_HERE);
  const Requirements r(d->weight, "Conv2D forward");
  const int64_t batch = batch_of(d->input);
  // As the batch is the input's own first extent, this tests the product of the other three: an
  // [8, 3, 32, 32] input must have 8 * 3072 = 24576 elements.
  check_conv_common(d, r, batch);
  r.require(d->output, conv_output_numel(d, batch), "output");
  if (d->use_bias) r.require(d->bias, d->filters, "bias");
  if (d->input->isCPU()) {
    cpu_conv2D_forward_templates(d);
  } else if (d->input->isGPU()) {
    gpu_conv2D_forward_templates(d);
  }
}

void Conv2D_weight_grad_templates(ConvolDescriptor* d) {
  const Requirements r(d->weight, "Conv2D weight gradient");
  const int64_t batch = batch_of(d->output_grad);
  // Precedes the common check so that a missing output gradient, which makes the batch 0, is
  // reported as such. The common check then holds the input to the gradient's batch.
  r.require(d->output_grad, conv_output_numel(d, batch), "output gradient");
  check_conv_common(d, r, batch);
  r.require(d->weight_grad, d->weight->numel, "weight gradient");
  if (d->output_grad->isCPU()) {
    cpu_conv2D_weight_grad_templates(d);
  } else if (d->output_grad->isGPU()) {
    gpu_conv2D_weight_grad_templates(d);
  }
}

void Conv2D_bias_grad_templates(ConvolDescriptor* d) {
  const Requirements r(d->weight, "Conv2D bias gradient");
  const int64_t batch = batch_of(d->output_grad);
  r.require(d->output_grad, conv_output_numel(d, batch), "output gradient");
  // Must follow the require call, which raises on null before ndim is read.
  if (d->output_grad->ndim != 4) kelto::ErrorMsg("Conv2D bias gradient: the output gradient must be 4-D");
  // Required whether or not use_bias is set, so call this only for a layer that has a bias
  // gradient tensor.
  r.require(d->bias_grad, d->filters, "bias gradient");
  if (d->output_grad->isCPU()) {
    cpu_conv2D_bias_grad_templates(d);
  } else if (d->output_grad->isGPU()) {
    gpu_conv2D_bias_grad_templates(d);
  }
}

// Does not need the forward input: the size of its gradient follows from the batch and the
// record's geometry. That is why the workspace is checked separately below and not through
// check_conv_common, which would demand the input.
void Conv2D_x_grad_templates(ConvolDescriptor* d) {
  const Requirements r(d->weight, "Conv2D input gradient");
  const int64_t batch = batch_of(d->output_grad);
  r.require(d->output_grad, conv_output_numel(d, batch), "output gradient");
  r.require(d->input_grad, batch * d->_input_channel * d->_input_rows * d->_input_cols, "input gradient");
  if (d->output_grad->isCPU()) {
    r.require(d->cpu_workspace,
              static_cast<int64_t>(d->_kernal_channels) * d->_kernal_rows * d->_kernal_cols * d->_output_rows *
                  d->_output_cols,
              "workspace");
    cpu_conv2D_x_grad_templates(d);
  } else if (d->output_grad->isGPU()) {
    gpu_conv2d_x_grad_templates(d);
  }
}

void ConvT2D_forward_templates(ConvolDescriptorT2D* d) {
  if (d->input == nullptr || d->input->ndim != 4) kelto::ErrorMsg("Tensors are not 4D", KELTO_HERE);
  const Requirements r(d->weight, "ConvT2D forward");
  check_convt_common(d, r);
  r.require(d->output, convt_output_numel(d), "output");
  if (d->use_bias) r.require(d->bias, d->filters, "bias");
  if (d->input->isCPU()) {
    cpu_convt2d_forward_templates(d);
  } else if (d->input->isGPU()) {
    gpu_convt2d_forward_templates(d);
  }
}

void ConvT2D_x_grad_templates(ConvolDescriptorT2D* d) {
  if (d->input == nullptr || d->input->ndim != 4) kelto::ErrorMsg("Tensors are not 4D", KELTO_HERE);
  const Requirements r(d->weight, "ConvT2D input gradient");
  check_convt_common(d, r);
  r.require(d->output_grad, convt_output_numel(d), "output gradient");
  // The input was already held to the record's geometry, so its element count can serve as the
  // expected size.
  r.require(d->input_grad, d->input->numel, "input gradient");
  if (d->input->isCPU()) {
    cpu_convt2d_x_grad_templates(d);
  } else if (d->input->isGPU()) {
    gpu_convt2d_x_grad_templates(d);
  }
}

void ConvT2D_weight_grad_templates(ConvolDescriptorT2D* d) {
  if (d->input == nullptr || d->input->ndim != 4) kelto::ErrorMsg("Tensors are not 4D", "Tensor::ConvT2D");
  const Requirements r(d->weight, "ConvT2D weight gradient");
  check_convt_common(d, r);
  r.require(d->output_grad, convt_output_numel(d), "output gradient");
  r.require(d->weight_grad, d->weight->numel, "weight gradient");
  if (d->input->isCPU()) {
    cpu_convt2d_weight_grad_templates(d);
  } else if (d->input->isGPU()) {
    gpu_convt2d_weight_grad_templates(d);
  }
}

// Skips the common check, so neither the weight's size nor the workspace is tested, yet the input
// is still needed for the batch and the device.
void ConvT2D_bias_grad_templates(ConvolDescriptorT2D* d) {
  if (d->input == nullptr || d->input->ndim != 4) kelto::ErrorMsg("Tensors are not 4D", "Tensor::ConvT2D");
  const Requirements r(d->weight, "ConvT2D bias gradient");
  r.require(d->output_grad, convt_output_numel(d), "output gradient");
  if (d->output_grad->ndim != 4) kelto::ErrorMsg("ConvT2D bias gradient: the output gradient must be 4-D");
  // Tested only for a layer with a bias, unlike the Conv2D counterpart.
  if (d->use_bias) r.require(d->bias_grad, d->filters, "bias gradient");
  if (d->input->isCPU()) {
    cpu_convt2d_bias_grad_templates(d);
  } else if (d->input->isGPU()) {
    gpu_convt2d_bias_grad_templates(d);
  }
}

}  // namespace tensorNN
