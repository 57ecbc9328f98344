#pragma once
// The gate application of the built-in simulator as one engine operation:
// a gate's matrix ([d, d] shared, or [batch, d, d] one per sample, d = 2^k)
// applied to k listed wires of every sample of a state [batch, 2, ..., 2],
// the first listed wire the most significant bit of the matrix index. The
// result equals permuting the wires to the front, multiplying each sample's
// [d, rest] block and permuting back, in one pass and without the copies.
#include <cstdint>
#include <string>
#include <vector>

class Tensor;

namespace kelto {

// A fresh state: the matrix (its conjugate transpose with `adjoint`) applied.
Tensor* apply_gate_templates(Tensor* state, Tensor* matrix, const std::vector<int64_t>& wires, bool adjoint);
// The gradient of the matrix from the gradient of the result and the state the
// gate was applied to: [d, d] summed over the batch, or [batch, d, d] with
// `per_sample`. For a real loss it is dL/dRe + i dL/dIm of each entry.
Tensor* apply_gate_matrix_grad_templates(Tensor* out_grad, Tensor* state, const std::vector<int64_t>& wires,
                                         bool per_sample);

// The matrices of the parameterised gate `kind` (rx, ry, rz, u1, u3, rxx, ryy,
// rzz, rzx, cu1, cr, iswap), one per row of angles [batch, angles], float32 or
// float64: [batch, d, d] of the complex partner on the angles' device, built in
// one call.
Tensor* angle_gate_matrices_templates(const std::string& kind, Tensor* params);
// The real gradient of the angles, [batch, angles], from that of the matrices
// (on the angles' device).
Tensor* angle_gate_matrices_grad_templates(const std::string& kind, Tensor* params, Tensor* out_grad);

}  // namespace kelto
