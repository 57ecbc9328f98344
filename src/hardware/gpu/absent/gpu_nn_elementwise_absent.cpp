/*
 * Makes the forward sigmoid entry point throw the no-driver error.
 */
#include "hardware/gpu/gpu_unavailable.h"
#include "hardware/gpu/nn/gpu_nn_elementwise.h"

void gpu_sigmoid_forward_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_sigmoid_forward_templates"); }
