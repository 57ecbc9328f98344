/*
 * Supplies the wire expectation, probability and density matrix entry points, with their
 * gradients, for a build without GPU support; each one throws through gpu_unavailable and leaves
 * its tensors alone.
 */
#include "hardware/gpu/gpu_readout.h"
#include "hardware/gpu/gpu_unavailable.h"

// The vector arrives by reference and is never read, so an empty list raises the same error as a
// filled one.
void gpu_wire_expectations_templates(Tensor*, Tensor*, const std::vector<int64_t>&, int, Tensor*) {
  gpu_unavailable("gpu_wire_expectations_templates");
}
void gpu_wire_expectations_grad_templates(Tensor*, Tensor*, const std::vector<int64_t>&, int, Tensor*) {
  gpu_unavailable("gpu_wire_expectations_grad_templates");
}
void gpu_wire_probabilities_templates(Tensor*, const std::vector<int64_t>&, int, Tensor*) {
  gpu_unavailable("gpu_wire_probabilities_templates");
}
void gpu_wire_probabilities_grad_templates(Tensor*, Tensor*, const std::vector<int64_t>&, int, Tensor*) {
  gpu_unavailable("gpu_wire_probabilities_grad_templates");
}
void gpu_reduced_density_matrices_templates(Tensor*, const std::vector<int64_t>&, int, Tensor*) {
  gpu_unavailable("gpu_reduced_density_matrices_templates");
}
void gpu_reduced_density_matrices_grad_templates(Tensor*, Tensor*, const std::vector<int64_t>&, int, Tensor*) {
  gpu_unavailable("gpu_reduced_density_matrices_grad_templates");
}
