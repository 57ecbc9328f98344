#pragma once
// Eigen-decomposition of a stack of square matrices held on a GPU (or the
// host). The matrices are staged through host memory and solved with Eigen;
// the results are written back to the output's device.
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

// Input [B, n, n] or [n, n] of float32, float64, complex64 or complex128;
// output [B, n, n] of the input's dtype.
KELTO_GPU_ENTRY(void gpu_eigvec(Tensor* input, Tensor* output))
// Output [B, n] of the complex type of the input's precision.
KELTO_GPU_ENTRY(void gpu_eigvalsh(Tensor* input, Tensor* output))
