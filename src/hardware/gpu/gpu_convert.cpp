// Element-type conversion of GPU tensors, on the source's GPU.
#include <string>

#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_convert_kernels.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// Called before anything is allocated or launched, so an unknown target code leaves no partial
// result.
void check_target(int64_t dtype) {
  if (!kelto::valid_dtype(dtype)) kelto::ErrorMsg("Not support data type yet. ", std::to_string(dtype));
}

// The source type becomes a template argument, while the target stays a runtime code that the
// launcher resolves.
void convert_on_gpu(Tensor* src, void* dst, int64_t dtype) {
  cudaSetDevice(src->gpu_index);
  kelto::dispatch_dtype(src->dtype, [&](auto tag) {
    using From = typename decltype(tag)::type;
    gpu_convert_from<From>(src->getRawData(), dst, dtype, src->Size());
  });
}

}  // namespace

// The new tensor keeps the source's shape and device; the caller owns it.
Tensor* dtype_convert_gpu(Tensor* src, int64_t dtype) {
  kelto::CheckDev(src->device);
  check_target(dtype);
  Tensor* result = new Tensor(src->getShape(), Tensor::option_code(dtype, src->device));
  convert_on_gpu(src, result->getRawData(), dtype);
  return result;
}

// Allocates nothing: it fills dst, which needs room for src->Size() elements of `dtype`, and
// returns that same pointer.
Tensor* dtype_convert_into_new_tensor_gpu(Tensor* src, Tensor* dst, int64_t dtype) {
  kelto::CheckDev(src->device);
  check_target(dtype);
  convert_on_gpu(src, dst->getRawData(), dtype);
  return dst;
}
