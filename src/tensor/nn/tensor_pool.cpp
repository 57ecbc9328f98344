/*
 * Checks a built pooling record and hands it to the host or GPU kernel. Element counts come from
 * the record's geometry and the expected dtype from its input tensor, so even the backward calls
 * need that input to be set. The checks raise before a kernel starts, which leaves the kernels to
 * work on tensors of the expected size and type.
 */
#include "tensor/nn/tensor_pool.h"

#include <cstdint>
#include <string>

#include "descriptors/descriptor_pool2D.h"
#include "hardware/cpu/nn/cpu_pool.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// The kernels walk the windows of the last build over these tensors; one that
// does not fit the build would be read or written outside its elements.
void require(Tensor* t, int64_t numel, int64_t dtype, const char* role, const char* op) {
  // The null test must come first, as the other two read through the pointer. Size is compared as
  // a total count, not axis by axis.
  if (t == nullptr || t->numel != numel || t->dtype != dtype)
    kelto::ErrorMsg(std::string(op) + ": the " + role + " is missing or does not match the built pooling geometry");
}

int64_t input_numel(const PoolDescriptor* d) {
  return d->_input_num * d->_input_channel * d->_input_rows * d->_input_cols;
}

// output_size has to cover all channels of one input: with 2 inputs, 3 channels and 2x2 output
// maps it is 12, giving 24 elements.
int64_t output_numel(const PoolDescriptor* d) { return d->_input_num * static_cast<int64_t>(d->output_size); }

void check_forward(PoolDescriptor* d, const char* op) {
  if (d->input == nullptr) kelto::ErrorMsg(std::string(op) + ": the record has not been built");
  // The input is held to its own dtype, so only its count is tested here; that dtype then binds
  // the output.
  require(d->input, input_numel(d), d->input->dtype, "input", op);
  require(d->output, output_numel(d), d->input->dtype, "output", op);
}

void check_backward(PoolDescriptor* d, const char* op) {
  if (d->input == nullptr) kelto::ErrorMsg(std::string(op) + ": the record has not been built");
  require(d->output_grad, output_numel(d), d->input->dtype, "output gradient", op);
  require(d->input_grad, input_numel(d), d->input->dtype, "input gradient", op);
}

}  // namespace

namespace tensorNN {

void max_pooling2d_forward_templates(PoolDescriptor* d) {
  check_forward(d, "max_pooling2d forward");
  // Index tensors hold one int64 per output element, whatever the input's dtype.
  require(d->argmax_cols, output_numel(d), kelto::kInt64, "column index tensor", "max_pooling2d forward");
  require(d->argmax_rows, output_numel(d), kelto::kInt64, "row index tensor", "max_pooling2d forward");
  if (d->input->isCPU()) {
    cpu_max_pool2d_forward_templates(d);
  } else if (d->input->isGPU()) {
    gpu_max_pool2d_forward_templates(d);
  }
}

void max_pooling2d_backward_templates(PoolDescriptor* d, Tensor* a, Tensor* b) {
  check_backward(d, "max_pooling2d backward");
  require(a, output_numel(d), kelto::kInt64, "column index tensor", "max_pooling2d backward");
  require(b, output_numel(d), kelto::kInt64, "row index tensor", "max_pooling2d backward");
  // The host kernel needs the gradient and both index tensors on the host; any other mix goes to
  // the GPU function.
  if (d->output_grad->isCPU() && a->isCPU() && b->isCPU()) {
    cpu_max_pool2d_backward_templates(d, a, b);
  } else {
    gpu_max_pool2d_backward_templates(d, a, b);
  }
}

void avg_pooling2d_forward_templates(PoolDescriptor* d) {
  // Runs ahead of check_forward, so an unbuilt record is reported here as not 4D.
  if (d->input == nullptr || d->input->ndim != 4)
    kelto::ErrorMsg("Tensors are not 4D",
                    kelto::file_location("src/tensor/nn/tensor_pool", 73, "avg_pooling2d_forward_templates"));
  check_forward(d, "avg_pooling2d forward");
  if (d->input->isCPU()) {
    cpu_avg_pool2d_forward_templates(d);
  } else if (d->input->isGPU()) {
    gpu_avg_pool2d_forward_templates(d);
  }
}

void avg_pooling2d_backward_templates(PoolDescriptor* d, Tensor* a, Tensor* b) {
  check_backward(d, "avg_pooling2d backward");
  // The output gradient's device alone decides; a and b are not checked and reach only the GPU
  // function.
  if (d->output_grad->isCPU()) {
    cpu_avg_pool2d_backward_templates(d);
  } else if (d->output_grad->isGPU()) {
    gpu_avg_pool2d_backward_templates(d, a, b);
  }
}

}  // namespace tensorNN
