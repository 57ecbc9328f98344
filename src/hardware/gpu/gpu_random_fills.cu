// GPU random fills. Element i is a pure function of (seed, offset, i): draw
// number offset + i of the minimal-standard linear congruential stream started
// from the seed, reached by skipping ahead, so no state lives on the device and
// the split of the work over threads does not matter. Complex tensors are
// filled as flat arrays of their real scalars.
#include <thrust/device_ptr.h>
#include <thrust/execution_policy.h>
#include <thrust/iterator/counting_iterator.h>
#include <thrust/transform.h>

#include <memory>

#include "hardware/gpu/gpu_create.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_tensor.h"
#include "memory/random.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

constexpr uint64_t kModulus = 2147483647;  // 2^31 - 1
constexpr uint64_t kMultiplier = 48271;

// The engine's output after skipping n states from the seed's start state.
__host__ __device__ __forceinline__ uint64_t minstd_draw(uint32_t seed, uint32_t n) {
  uint64_t state = seed % kModulus;
  if (state == 0) state = 1;
  uint64_t power = kMultiplier, factor = 1;
  for (uint32_t e = n; e != 0; e >>= 1) {
    if (e & 1u) factor = factor * power % kModulus;
    power = power * power % kModulus;
  }
  state = state * factor % kModulus;
  return kMultiplier * state % kModulus;
}

// u in [0, 1] from an engine output x in [1, 2^31 - 2].
__host__ __device__ __forceinline__ double unit_of(uint64_t x, double) {
  return static_cast<double>(x - 1) / 2147483646.0;
}
__host__ __device__ __forceinline__ float unit_of(uint64_t x, float) {
  return static_cast<float>(x - 1) * 4.656612873077393e-10f;  // 2^-31
}

__host__ __device__ __forceinline__ double inverse_erfc(double y) { return erfcinv(y); }
__host__ __device__ __forceinline__ float inverse_erfc(float y) { return erfcinvf(y); }

// One normal value per engine output, by inverting the distribution.
template <typename T>
__host__ __device__ __forceinline__ T gaussian_of(uint64_t x, T mean, T std) {
  uint64_t k = x - 1;
  T s = static_cast<T>(-1.4142135623730951);
  if (k > 1073741822) {
    k = 2147483645 - k;
    s = static_cast<T>(1.4142135623730951);
  }
  const T s1 = static_cast<T>(1.0 / 2147483645.0);
  const T p = static_cast<T>(k) * s1 + s1 / T(2);
  return mean + (std * s) * inverse_erfc(T(2) * p);
}

template <typename T>
struct UniformGenerator {
  T low, high;
  uint32_t seed;
  T scale;
  __host__ __device__ T operator()(uint32_t i) const {
    const T u = unit_of(minstd_draw(seed, i), T{});
    return scale * kelto::gpu::math_fma(high - low, u, low);
  }
};

template <typename T>
struct UniformGeneratorOffset {
  T low, high;
  uint32_t seed, offset;
  T scale;
  __host__ __device__ T operator()(uint32_t i) const {
    const T u = unit_of(minstd_draw(seed, offset + i), T{});
    return scale * kelto::gpu::math_fma(high - low, u, low);
  }
};

template <typename T>
struct GaussianGenerator {
  T mean, std;
  uint32_t seed, offset;
  template <typename I>
  __host__ __device__ T operator()(I i) const {
    return gaussian_of(minstd_draw(seed, offset + static_cast<uint32_t>(i)), mean, std);
  }
};

template <typename T>
struct BinaryGenerator {
  T mean, std;
  uint32_t seed, offset;
  T threshold, scale;
  __host__ __device__ T operator()(uint32_t i) const {
    const T z = gaussian_of(minstd_draw(seed, offset + i), mean, std);
    return scale * z >= threshold ? T(1) : T(0);
  }
};

struct Stream {
  uint32_t seed;
  uint32_t offset;
  bool seeded;
};

// The seed and offset of one fill on GPU `gpu` of `count` scalars: the global
// seed with offset 0 once one is set, else the GPU's generator advanced by one.
Stream stream_for(int gpu, uint64_t count) {
  std::shared_ptr<kelto::generator::Generator> generator = kelto::generator::GetDefaultCUDAGenerator(gpu);
  const uint32_t global = global_seed;
  if (global != 0) return {global, 0, true};
  const auto [seed, previous] = generator->IncrementOffset(1);
  return {static_cast<uint32_t>(seed), static_cast<uint32_t>(previous) * static_cast<uint32_t>(count), false};
}

// Runs f(type_tag<T>{}, scalars, count) for the float and complex dtypes;
// false for the others.
template <typename F>
bool dispatch_scalars(void* data, const std::shared_ptr<TensorToptions>& options, F&& f) {
  const int64_t n = options->numel;
  switch (options->dtype) {
    case 6:
      f(kelto::type_tag<float>{}, static_cast<float*>(data), n);
      return true;
    case 7:
      f(kelto::type_tag<double>{}, static_cast<double*>(data), n);
      return true;
    case 8:
      f(kelto::type_tag<float>{}, static_cast<float*>(data), 2 * n);
      return true;
    case 9:
      f(kelto::type_tag<double>{}, static_cast<double*>(data), 2 * n);
      return true;
    default:
      return false;
  }
}

// The generators count draws in 32 bits: a fill of more values is refused
// before anything is written, rather than filling the count modulo 2^32.
void refuse_uncountable_fill(int64_t count) {
  if (count > static_cast<int64_t>(UINT32_MAX)) {
    kelto::ErrorMsg("GPU random fills draw at most 2^32 - 1 values, got " + std::to_string(count));
  }
}

template <typename T, typename Functor>
void fill_with(T* data, int64_t count, Functor functor) {
  refuse_uncountable_fill(count);
  thrust::transform(thrust::device, thrust::counting_iterator<uint32_t>(0),
                    thrust::counting_iterator<uint32_t>(static_cast<uint32_t>(count)),
                    thrust::device_pointer_cast(data), functor);
}

}  // namespace

void gpu_uniform_data_templates_impl(void* data, std::shared_ptr<TensorToptions>& options, float low, float high,
                                     float scale) {
  const int gpu = kelto::gpu_index_of(options->device);
  cudaSetDevice(gpu);
  dispatch_scalars(data, options, [&](auto tag, auto* scalars, int64_t count) {
    using T = typename decltype(tag)::type;
    refuse_uncountable_fill(count);
    const Stream s = stream_for(gpu, static_cast<uint64_t>(count));
    if (s.seeded) {
      fill_with(scalars, count, UniformGenerator<T>{T(low), T(high), s.seed, T(scale)});
    } else {
      fill_with(scalars, count, UniformGeneratorOffset<T>{T(low), T(high), s.seed, s.offset, T(scale)});
    }
  });
}

void gpu_rand_uniform_templates_impl(Tensor* t, float low, float high, float scale) {
  gpu_uniform_data_templates_impl(t->getRawData(), t->options, low, high, scale);
}

void gpu_rand_signed_uniform_templates(Tensor* t, float x) { gpu_rand_uniform_templates_impl(t, -x, x, 1); }

void gpu_randn_templates_impl(void* data, std::shared_ptr<TensorToptions> options, float mean, float std) {
  const int gpu = kelto::gpu_index_of(options->device);
  cudaSetDevice(gpu);
  dispatch_scalars(data, options, [&](auto tag, auto* scalars, int64_t count) {
    using T = typename decltype(tag)::type;
    if constexpr (!std::is_same_v<T, float>) refuse_uncountable_fill(count);
    const Stream s = stream_for(gpu, static_cast<uint64_t>(count));
    const GaussianGenerator<T> functor{T(mean), T(std), s.seed, s.offset};
    if constexpr (std::is_same_v<T, float>) {
      // The float32 fill counts in 64 bits.
      thrust::transform(thrust::device, thrust::counting_iterator<uint64_t>(0),
                        thrust::counting_iterator<uint64_t>(static_cast<uint64_t>(count)),
                        thrust::device_pointer_cast(scalars), functor);
    } else {
      fill_with(scalars, count, functor);
    }
  });
  if (options->dtype == kelto::kFloat64) check_cuda(cudaDeviceSynchronize(), "gpu_rand_normal");
}

void gpu_rand_binary_templates_impl(void* data, std::shared_ptr<TensorToptions>& options, float mean, float std,
                                    float scale, float threshold) {
  const int gpu = kelto::gpu_index_of(options->device);
  cudaSetDevice(gpu);
  const bool filled = dispatch_scalars(data, options, [&](auto tag, auto* scalars, int64_t count) {
    using T = typename decltype(tag)::type;
    refuse_uncountable_fill(count);
    const Stream s = stream_for(gpu, static_cast<uint64_t>(count));
    fill_with(scalars, count, BinaryGenerator<T>{T(mean), T(std), s.seed, s.offset, T(threshold), T(scale)});
  });
  if (!filled) kelto::ErrorMsg("binary_dtype_cpu_impl only support Complex or float\n");
}

void gpu_rand_binary_templates(Tensor* t, float threshold) {
  gpu_rand_binary_templates_impl(t->getRawData(), t->options, 0, 1, 1, threshold);
}
