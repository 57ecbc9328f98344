// Where and masked fill of GPU tensors.
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_comparison.h"
#include "hardware/gpu/gpu_comparison_kernels.h"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/convert.h"

// x supplies both the element type and the count. y and out are handed over as untyped pointers,
// so they must share x's dtype and hold at least x->Size() elements, as must cond with bools.
void gpu_where_templates(Tensor* cond, Tensor* x, Tensor* y, Tensor* out) {
  // The operands' GPU, also when another GPU is current.
  cudaSetDevice(out->gpu_index);
  kelto::gpu::launch_where(x->dtype, static_cast<const bool*>(cond->getRawData()), x->getRawData(), y->getRawData(),
                           out->getRawData(), x->Size());
}

void gpu_broadcast_where_templates(const kelto::element::BroadcastGeometry& g, Tensor* cond, Tensor* x, Tensor* y,
                                   Tensor* out) {
  // Both the device and the count come from out, because any of the three operands may be smaller
  // than the broadcast result.
  cudaSetDevice(out->gpu_index);
  kelto::gpu::launch_broadcast_where(x->dtype, static_cast<const bool*>(cond->getRawData()), x->getRawData(),
                                     y->getRawData(), out->getRawData(), out->Size(), g);
}

// V is the type the caller passes the scalar in, T the element type of the tensor. The value is
// converted to T once on the host, so the kernel only handles one type.
template <typename V>
void gpu_masked_fill_templates(Tensor* in, Tensor* mask, V value, Tensor* out) {
  cudaSetDevice(in->gpu_index);
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The launcher takes in, out, value, mask, which is not the order of this function's own
    // parameters.
    kelto::gpu::gpu_masked_fill_templates_impl<T>(static_cast<T*>(in->getRawData()), static_cast<T*>(out->getRawData()),
                                                  kelto::convert_element<T>(value),
                                                  static_cast<bool*>(mask->getRawData()), in->Size());
  });
}

// Every dtype, as on the host: integer and bool gradients are computed too.
void gpu_masked_fill_grad_templates(Tensor* grad, Tensor* mask, Tensor* out) {
  // grad gives the element type and count for both buffers, so out must match its dtype.
  cudaSetDevice(grad->gpu_index);
  kelto::gpu::launch_masked_fill_grad(grad->dtype, grad->getRawData(), static_cast<const bool*>(mask->getRawData()),
                                      out->getRawData(), grad->Size());
}

// The template body is visible only in this source file, so each V that callers use needs an
// instantiation here.
template void gpu_masked_fill_templates<bool>(Tensor*, Tensor*, bool, Tensor*);
template void gpu_masked_fill_templates<int64_t>(Tensor*, Tensor*, int64_t, Tensor*);
template void gpu_masked_fill_templates<float>(Tensor*, Tensor*, float, Tensor*);
template void gpu_masked_fill_templates<complex_scalar::complex<float>>(Tensor*, Tensor*,
                                                                         complex_scalar::complex<float>, Tensor*);
template void gpu_masked_fill_templates<complex_scalar::complex<double>>(Tensor*, Tensor*,
                                                                          complex_scalar::complex<double>, Tensor*);
