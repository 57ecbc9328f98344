#pragma once
// GPU entry points of the simulator's one-pass read-outs and their gradients;
// the same contracts as the host loops of hardware/cpu/cpu_wire_expectation.h,
// cpu_wire_probability.h and cpu_reduced_density_matrix.h, and the same bits.
#include <cstdint>
#include <vector>

#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

KELTO_GPU_ENTRY(void gpu_wire_expectations_templates(Tensor* probs, Tensor* eigvals, const std::vector<int64_t>& wires,
                                                     int num_wires, Tensor* out))
KELTO_GPU_ENTRY(void gpu_wire_expectations_grad_templates(Tensor* out_grad, Tensor* eigvals,
                                                          const std::vector<int64_t>& wires, int num_wires,
                                                          Tensor* grad))

// wires distinct, any number of them (the caller checks).
KELTO_GPU_ENTRY(void gpu_wire_probabilities_templates(Tensor* values, const std::vector<int64_t>& wires, int num_wires,
                                                      Tensor* out))
KELTO_GPU_ENTRY(void gpu_wire_probabilities_grad_templates(Tensor* out_grad, Tensor* values,
                                                           const std::vector<int64_t>& wires, int num_wires,
                                                           Tensor* grad))

// kept ascending, at most kMaxGateWires of them (the caller checks).
KELTO_GPU_ENTRY(void gpu_reduced_density_matrices_templates(Tensor* state, const std::vector<int64_t>& kept,
                                                            int num_wires, Tensor* out))
KELTO_GPU_ENTRY(void gpu_reduced_density_matrices_grad_templates(Tensor* out_grad, Tensor* state,
                                                                 const std::vector<int64_t>& kept, int num_wires,
                                                                 Tensor* grad))
