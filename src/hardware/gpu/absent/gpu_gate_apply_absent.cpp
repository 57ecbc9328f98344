/*
 * Reports the GPU gate application and its matrix gradient as unavailable; the gate groups are
 * bound by reference and not inspected.
 */
#include "hardware/gpu/gpu_gate_apply.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_gate_apply_templates(Tensor*, Tensor*, const kelto::element::GateGroups&, bool, bool, Tensor*) {
  gpu_unavailable("gpu_gate_apply_templates");
}
void gpu_gate_apply_matrix_grad_templates(Tensor*, Tensor*, const kelto::element::GateGroups&, bool, Tensor*) {
  gpu_unavailable("gpu_gate_apply_matrix_grad_templates");
}
