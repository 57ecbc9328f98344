#pragma once
// GPU entry points of the gate application and of its matrix gradient; the
// same contract as the host loops of hardware/cpu/cpu_gate_apply.h.
#include "hardware/elementwise/gate_groups.h"
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

KELTO_GPU_ENTRY(void gpu_gate_apply_templates(Tensor* state, Tensor* matrix, const kelto::element::GateGroups& groups,
                                              bool per_sample, bool adjoint, Tensor* out))
KELTO_GPU_ENTRY(void gpu_gate_apply_matrix_grad_templates(Tensor* out_grad, Tensor* state,
                                                          const kelto::element::GateGroups& groups, bool per_sample,
                                                          Tensor* grad))
