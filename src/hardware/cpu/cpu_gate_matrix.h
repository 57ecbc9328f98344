#pragma once
// Host builders of the parameterised gates' matrices, one [d, d] matrix per
// row of real angles, and the gradient of the angles from the gradient of the
// matrices, in one call each instead of one engine call per entry. The
// formulas are the ones the GPU kernels run (hardware/elementwise/angle_gates.h).
#include "hardware/elementwise/angle_gates.h"

class Tensor;

// params [batch, angles] float32 or float64 -> out [batch, d, d] of the complex partner.
void cpu_angle_gate_matrices_templates(const kelto::element::AngleGate& gate, Tensor* params, Tensor* out);
// grad[b, p] = sum over i, j of Re(conj(out_grad[b, i, j]) * dM[b, i, j] / dangle[b, p]).
void cpu_angle_gate_matrices_grad_templates(const kelto::element::AngleGate& gate, Tensor* params, Tensor* out_grad,
                                            Tensor* grad);
