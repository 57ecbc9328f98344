#pragma once
// Host builders of the parameterised gates' matrices, one [d, d] matrix per
// row of real angles, and the gradient of the angles from the gradient of the
// matrices, in one call each instead of one engine call per entry.
#include <string>

class Tensor;

// The matrix size d of gate `kind` and its number of angles per row; false for
// a kind without a builder here.
bool cpu_angle_gate_shape(const std::string& kind, int* dim, int* angles);
// params [batch, angles] float32 or float64 -> out [batch, d, d] of the complex partner.
void cpu_angle_gate_matrices_templates(const std::string& kind, Tensor* params, Tensor* out);
// grad[b, p] = sum over i, j of Re(conj(out_grad[b, i, j]) * dM[b, i, j] / dangle[b, p]).
void cpu_angle_gate_matrices_grad_templates(const std::string& kind, Tensor* params, Tensor* out_grad, Tensor* grad);
