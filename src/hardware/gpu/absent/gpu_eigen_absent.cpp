/*
 * Reports both GPU eigenvalue routines as unavailable, each by name.
 */
#include "hardware/gpu/gpu_eigen.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_eigvec(Tensor*, Tensor*) { gpu_unavailable("gpu_eigvec"); }
void gpu_eigvalsh(Tensor*, Tensor*) { gpu_unavailable("gpu_eigvalsh"); }
