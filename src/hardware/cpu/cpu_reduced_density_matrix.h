#pragma once
// Host loops of the simulator's reduced density matrices: for every row of 2^n
// amplitudes (wire 0 the most significant bit), rho[r, c] = sum over the traced
// wires' bits t of a(r, t) conj(a(c, t)), the kept wires ascending, the lowest
// the most significant bit of r; and the amplitudes' gradient.
#include <cstdint>
#include <vector>

class Tensor;

// state [batch, 2^n] complex, kept ascending -> out [batch, 2^k, 2^k].
void cpu_reduced_density_matrices_templates(Tensor* state, const std::vector<int64_t>& kept, int num_wires,
                                            Tensor* out);
// out_grad [batch, 2^k, 2^k] -> grad [batch, 2^n]: (G + G^H) applied to each
// traced bit pattern's kept amplitudes.
void cpu_reduced_density_matrices_grad_templates(Tensor* out_grad, Tensor* state, const std::vector<int64_t>& kept,
                                                 int num_wires, Tensor* grad);
