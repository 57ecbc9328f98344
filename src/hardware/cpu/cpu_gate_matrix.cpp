// The host loops of the parameterised gates' matrices: one row of angles after
// the other through the formulas the GPU kernels share.
#include "hardware/cpu/cpu_gate_matrix.h"

#include <cstdint>

#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

using kelto::element::AngleGate;

// The element type R comes from the dtype of params alone; out is cast to complex<R> unchecked, so
// the caller must pass the matching complex dtype and contiguous buffers.
void cpu_angle_gate_matrices_templates(const AngleGate& gate, Tensor* params, Tensor* out) {
  kelto::dispatch_real_floating_or_refuse(params->dtype, kelto::element::kAngleDtypeRefusal, [&](auto tag) {
    using R = typename decltype(tag)::type;
    const R* angles = static_cast<const R*>(params->getRawData());
    auto* m = static_cast<complex_scalar::complex<R>*>(out->getRawData());
    // Entries per matrix, widened before the multiply: dim 4 gives 16, so row 2 writes from m +
    // 32.
    const int64_t dd = int64_t(gate.dim) * gate.dim;
    for (int64_t b = 0; b < params->shape[0]; ++b)
      kelto::element::angle_gate_matrix(gate, angles + b * gate.angles, m + b * dd);
  });
}

// Mixes two strides: out_grad is complex and advances by whole matrices, while grad is real and
// laid out like params.
void cpu_angle_gate_matrices_grad_templates(const AngleGate& gate, Tensor* params, Tensor* out_grad, Tensor* grad) {
  kelto::dispatch_real_floating_or_refuse(params->dtype, kelto::element::kAngleDtypeRefusal, [&](auto tag) {
    using R = typename decltype(tag)::type;
    const R* angles = static_cast<const R*>(params->getRawData());
    const auto* g = static_cast<const complex_scalar::complex<R>*>(out_grad->getRawData());
    R* out = static_cast<R*>(grad->getRawData());
    const int64_t dd = int64_t(gate.dim) * gate.dim;
    // With 3 angles and dim 2, row 1 reads angles + 3 and g + 4 and passes out + 3; an empty batch
    // leaves grad untouched.
    for (int64_t b = 0; b < params->shape[0]; ++b)
      kelto::element::angle_gate_angle_grad(gate, angles + b * gate.angles, g + b * dd, out + b * gate.angles);
  });
}
