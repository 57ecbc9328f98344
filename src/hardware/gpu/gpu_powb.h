#pragma once
// GPU power of a scalar base: output[i] = base ^ input[i] in single precision.
#include "hardware/gpu/gpu_entry_point.h"

class Tensor;

// Real dtypes of the output; a complex output raises "Not support data type.".
KELTO_GPU_ENTRY(void gpu_powb_templates(Tensor* output, Tensor* input, float base))
