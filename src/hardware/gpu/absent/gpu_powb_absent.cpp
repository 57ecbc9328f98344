/*
 * Makes gpu_powb_templates throw the no-driver error without reading its arguments.
 */
#include "hardware/gpu/gpu_powb.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_powb_templates(Tensor*, Tensor*, float) { gpu_unavailable("gpu_powb_templates"); }
