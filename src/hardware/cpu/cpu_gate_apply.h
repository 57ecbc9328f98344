#pragma once
// Host loops of the gate application: the matrix of a gate applied to the
// groups of amplitudes of every sample in one pass, and the gradient of that
// matrix. `per_sample` says the matrix tensor holds one [d, d] matrix per
// sample; otherwise one matrix serves the whole batch.
#include "hardware/elementwise/gate_groups.h"

class Tensor;

// out = M x per group, or M^H x with `adjoint`; out is fresh and as large as state.
void cpu_gate_apply_templates(Tensor* state, Tensor* matrix, const kelto::element::GateGroups& groups,
                              bool per_sample, bool adjoint, Tensor* out);
// grad[i, j] = sum over the groups of out_grad[i] * conj(state[j]): over the
// whole batch into [d, d], or per sample into [batch, d, d].
void cpu_gate_apply_matrix_grad_templates(Tensor* out_grad, Tensor* state, const kelto::element::GateGroups& groups,
                                          bool per_sample, Tensor* grad);
