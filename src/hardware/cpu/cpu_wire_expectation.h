#pragma once
// Host loops of the simulator's one-wire read-out: for every row of real
// probabilities over 2^n basis states (wire 0 the most significant bit), the
// expectation of a diagonal observable on each listed wire, and its gradient.
#include <cstdint>
#include <vector>

class Tensor;

// probs [batch, 2^n], eigvals [k, 2] (wire m's two eigenvalues) -> out [batch, k].
void cpu_wire_expectations_templates(Tensor* probs, Tensor* eigvals, const std::vector<int64_t>& wires, int num_wires,
                                     Tensor* out);
// out_grad [batch, k] -> grad [batch, 2^n]: each probability's weight summed over the wires.
void cpu_wire_expectations_grad_templates(Tensor* out_grad, Tensor* eigvals, const std::vector<int64_t>& wires,
                                          int num_wires, Tensor* grad);
