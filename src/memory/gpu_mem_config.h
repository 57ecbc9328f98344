#pragma once
// The GPU memory switches and queries the bindings offer, in every build mode
// (a build without GPU support answers as a machine without a GPU driver).
#include "hardware/gpu/gpu_entry_point.h"

namespace kelto {

bool ConfigIfUseDynamicGPUMem();
void ConfigSetUseDynamicGPUMem(bool use);
// Dumps the pool of device code 1000..1007 when it exists; other codes raise.
// Returns whether a pool was dumped.
bool ConfigDumpGpuMemInfo(int device);
KELTO_GPU_ENTRY(int GetGPUDeviceCount())

}  // namespace kelto
