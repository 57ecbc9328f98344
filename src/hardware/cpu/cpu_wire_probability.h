#pragma once
// Host loops of the simulator's probability read-out: for every row of 2^n
// amplitudes (or real probabilities) over the basis states (wire 0 the most
// significant bit), the probabilities of the listed wires, the first listed
// wire the most significant bit of the result's index, and their gradient.
#include <cstdint>
#include <vector>

class Tensor;

// values [batch, 2^n] complex (|a|^2 is summed) or real (summed as they are)
// -> out [batch, 2^k] real.
void cpu_wire_probabilities_templates(Tensor* values, const std::vector<int64_t>& wires, int num_wires, Tensor* out);
// out_grad [batch, 2^k] -> grad in the values' dtype and shape: the gradient of
// each value's bin, times 2 a for an amplitude a.
void cpu_wire_probabilities_grad_templates(Tensor* out_grad, Tensor* values, const std::vector<int64_t>& wires,
                                           int num_wires, Tensor* grad);
