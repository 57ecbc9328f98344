// A build without GPU support: every row of the GPU area headers becomes a
// definition here (see gpu_entry_point.h), so each GPU entry point reports a
// machine without a GPU driver. A new area header is listed here once.
#if defined(KELTO_GPU_ENTRY)
#error "an area header was read before this unit chose the stubs' mode (a precompiled header?)"
#endif
#define KELTO_GPU_ENTRY_STUBS 1

#include "hardware/gpu/gpu_comparison.h"
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_core_sort.h"
#include "hardware/gpu/gpu_create.h"
#include "hardware/gpu/gpu_eigen.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "hardware/gpu/gpu_gate_apply.h"
#include "hardware/gpu/gpu_gate_matrix.h"
#include "hardware/gpu/gpu_gather.h"
#include "hardware/gpu/gpu_kron.h"
#include "hardware/gpu/gpu_linalg.h"
#include "hardware/gpu/gpu_math.h"
#include "hardware/gpu/gpu_nn_lookup.h"
#include "hardware/gpu/gpu_powb.h"
#include "hardware/gpu/gpu_readout.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_runtime.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "memory/gpu_mem_config.h"
