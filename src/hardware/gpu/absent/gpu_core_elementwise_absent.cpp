/*
 * Turns each GPU call for ranges, inverses, conjugates, complex parts and trace gradients into a
 * gpu_unavailable report. The name is a separate string literal, so renaming a function means
 * changing both.
 */
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_range_templates(Tensor*, float, float, bool) { gpu_unavailable("gpu_range_templates"); }
void gpu_inv_templates(Tensor*, Tensor*, float) { gpu_unavailable("gpu_inv_templates"); }
void gpu_conjugate_templates_impl(Tensor*, Tensor*) { gpu_unavailable("gpu_conjugate_templates_impl"); }
void gpu_real(Tensor*, Tensor*) { gpu_unavailable("gpu_real"); }
void gpu_imag(Tensor*, Tensor*) { gpu_unavailable("gpu_imag"); }
void gpu_trace_grad_templates(Tensor*, Tensor*, int) { gpu_unavailable("gpu_trace_grad_templates"); }
