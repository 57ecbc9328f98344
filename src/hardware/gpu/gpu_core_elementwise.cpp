// Ranges, reciprocals, conjugates, complex parts and the trace gradient of
// GPU tensors.
#include <algorithm>

#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_core_elementwise_kernels.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"

// The tensor's own dtype and size decide what is written; start and step arrive as float whatever
// that dtype is.
void gpu_range_templates(Tensor* t, float start, float step, bool exact_last) {
  cudaSetDevice(t->gpu_index);
  kelto::gpu::launch_range(t->dtype, t->getRawData(), start, step, t->Size(), exact_last);
}

void gpu_inv_templates(Tensor* in, Tensor* out, float c) {
  cudaSetDevice(in->gpu_index);
  kelto::gpu::launch_inv(in->dtype, in->getRawData(), out->getRawData(), in->Size(), c);
}

void gpu_conjugate_templates_impl(Tensor* in, Tensor* out) {
  // A real number is its own conjugate, so real tensors are simply copied and the kernel only ever
  // sees complex types.
  if (!in->isComplexType()) {
    kelto::copyTensor_with_dtypes(in, out);
    return;
  }
  cudaSetDevice(in->gpu_index);
  kelto::gpu::launch_conjugate(in->dtype, in->getRawData(), out->getRawData(), in->Size());
}

// The output's GPU, also when another GPU is current.
void gpu_real(Tensor* in, Tensor* out) {
  // The flag picks the part: true for real, false for imaginary. The dtype passed is the complex
  // input's, not the output's.
  cudaSetDevice(out->gpu_index);
  kelto::gpu::launch_complex_part(true, in->dtype, in->getRawData(), out->getRawData(), in->Size());
}

void gpu_imag(Tensor* in, Tensor* out) {
  cudaSetDevice(out->gpu_index);
  kelto::gpu::launch_complex_part(false, in->dtype, in->getRawData(), out->getRawData(), in->Size());
}

// Describes diagonal k as a start offset, a step and a length. For a dense 3 x 4 output (strides 4
// and 1), k = 1 gives offset 1, step 5, length 3, so elements 1, 6 and 11; k = -1 gives offset 4
// and length 2, so elements 4 and 9.
void gpu_trace_grad_templates(Tensor* grad, Tensor* out, int k) {
  const int64_t rows = out->shape[0], cols = out->shape[1];
  const int32_t s0 = out->strides[0], s1 = out->strides[1];
  const int64_t length = k >= 0 ? std::min(rows, cols - k) : std::min(rows + k, cols);
  const int offset = k >= 0 ? k * s1 : -k * s0;
  cudaSetDevice(out->gpu_index);
  kelto::gpu::launch_trace_grad(grad->dtype, grad->getRawData(), out->getRawData(), offset, s0 + s1, length);
}

void gpu_broadcast_binary_templates(kelto::element::BinaryOp op, const kelto::element::BroadcastGeometry& g, Tensor* A,
                                    Tensor* B, Tensor* C) {
  // C provides the device, count and dtype, so A and B must already have C's dtype.
  cudaSetDevice(C->gpu_index);
  kelto::gpu::launch_broadcast_binary(op, C->dtype, A->getRawData(), B->getRawData(), C->getRawData(), C->Size(), g);
}
