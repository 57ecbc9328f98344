// Nonzero of a GPU tensor: the host scan over one copy of the elements, so
// both devices list the same coordinates and raise the same errors.
#include <memory>

#include "hardware/cpu/cpu_indexing.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_core.h"
#include "tensor/tensor.h"

Tensor* gpu_nonzero_dtypes(Tensor* t) {
  cudaSetDevice(t->gpu_index);
  std::unique_ptr<Tensor> host(t->CPU());
  std::unique_ptr<Tensor> coordinates(cpu_nonzero_dtypes(host.get()));
  return coordinates->GPU(t->device);
}
