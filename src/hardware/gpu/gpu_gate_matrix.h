#pragma once
// GPU entry points of the parameterised gates' matrices and of their angle
// gradient; the same contract as the host loops of hardware/cpu/cpu_gate_matrix.h.
#include "hardware/elementwise/angle_gates.h"
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

KELTO_GPU_ENTRY(void gpu_angle_gate_matrices_templates(const kelto::element::AngleGate& gate, Tensor* params,
                                                       Tensor* out))
KELTO_GPU_ENTRY(void gpu_angle_gate_matrices_grad_templates(const kelto::element::AngleGate& gate, Tensor* params,
                                                            Tensor* out_grad, Tensor* grad))
