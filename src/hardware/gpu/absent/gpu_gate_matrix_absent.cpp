/*
 * Reports the building of angle-gate matrices on the GPU, and its gradient, as unavailable,
 * leaving the output tensors untouched.
 */
#include "hardware/gpu/gpu_gate_matrix.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_angle_gate_matrices_templates(const kelto::element::AngleGate&, Tensor*, Tensor*) {
  gpu_unavailable("gpu_angle_gate_matrices_templates");
}
void gpu_angle_gate_matrices_grad_templates(const kelto::element::AngleGate&, Tensor*, Tensor*, Tensor*) {
  gpu_unavailable("gpu_angle_gate_matrices_grad_templates");
}
