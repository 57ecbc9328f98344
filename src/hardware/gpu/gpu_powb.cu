// GPU power of a scalar base: output[i] = base ^ input[i] in single precision,
// stored in the output's element type.
#include "hardware/gpu/gpu_powb.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// A float result into an integer type: truncated toward zero, clamped to the
// type's range (narrow types through 32 bits, unsigned for uint8), NaN 0.
template <typename T>
__device__ __forceinline__ T saturated_from_float(float r) {
  if (r != r) return T(0);
  using W = std::conditional_t<sizeof(T) == 8, T, std::conditional_t<std::is_unsigned_v<T>, uint32_t, int32_t>>;
  const double lo = static_cast<double>(std::numeric_limits<W>::lowest());
  const double hi = static_cast<double>(std::numeric_limits<W>::max());
  const double t = trunc(static_cast<double>(r));
  const W w = t <= lo ? std::numeric_limits<W>::lowest() : t >= hi ? std::numeric_limits<W>::max() : static_cast<W>(t);
  return static_cast<T>(w);
}

template <typename T>
__global__ void gpu_powb_impl(T* input, T* output, float base, int64_t n) {
  const uint64_t i = kelto::gpu::thread_index();
  if (static_cast<int64_t>(i) >= n) return;
  const float x = kelto::convert_element<float>(input[i]);
  const float r = powf(base, x);
  if constexpr (std::is_same_v<T, bool>) {
    output[i] = r != 0.0f;
  } else if constexpr (std::is_floating_point_v<T>) {
    output[i] = static_cast<T>(r);
  } else {
    output[i] = saturated_from_float<T>(r);
  }
}

}  // namespace

void gpu_powb_templates(Tensor* output, Tensor* input, float base) {
  if (output->isComplexType() || !kelto::valid_dtype(output->dtype)) {
    kelto::ErrorMsg("Not support data type.");
  }
  kelto::dispatch_dtype(output->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!kelto::is_complex_scalar<T>::value) {
      cudaSetDevice(output->gpu_index);
      kelto::gpu::launch_fitted(gpu_powb_impl<T>, output->numel, static_cast<T*>(input->getRawData()),
                                static_cast<T*>(output->getRawData()), base, output->numel);
    }
  });
}
