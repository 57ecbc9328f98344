// GPU losses: softmax and binary cross-entropy and the negative
// log-likelihood, with their gradients. The cross-entropy sums run in the
// host's blocked order over the host's terms, so both devices give the same
// bits; the NLL block partials are added in block order. No float sum
// depends on the order in which threads run. NLL labels are checked on the
// host and binary cross-entropy predictions on the GPU, with the host
// kernels' messages, before anything is summed.
#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/nn/nll_four_axis_view.h"
#include "hardware/elementwise/nn_element_functions.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_lines.cuh"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "hardware/gpu/gpu_runtime.h"
#include "hardware/gpu/gpu_tensor.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// The element math of the argument's precision, kept out of the global scope.
namespace el = kelto::element;

using kelto::gpu::thread_index;

template <typename T>
T* data(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// code 7 runs double precision, every other code single precision.
template <typename F>
void on_loss_dtype(int64_t code, F&& f) {
  if (code == kelto::kFloat64) return f(kelto::type_tag<double>{});
  f(kelto::type_tag<float>{});
}

// ---- softmax cross-entropy

struct Rows {
  int64_t N, R, slices, st, span, last;
};

Rows rows_of(Tensor* target) {
  const int64_t N = target->shape[0], R = target->ndim > 1 ? target->shape[1] : 1;
  const int64_t A = target->shape[target->ndim - 1], st = target->strides[target->ndim - 1];
  return {N, R, A == 0 ? 0 : R / A, st, A * st, (A - 1) * st};
}

__device__ __forceinline__ int64_t slice_start(int64_t n, int64_t R, int64_t k, int64_t st, int64_t span) {
  return n * R + (k / st) * span + k % st;
}

// The largest element of a slice; a NaN never becomes it.
template <typename T>
__device__ T slice_max(const T* x, int64_t b, int64_t st, int64_t last) {
  T m = kelto::gpu::running_max_start<T>();
  for (int64_t p = b; p <= b + last; p += st)
    if (x[p] > m) m = x[p];
  return m;
}

template <typename T>
__global__ void gpu_softmax_cross_entropy_templates_kernel(T* logits, int64_t N, int64_t R, T* scratch, int64_t slices,
                                                           int64_t st, int64_t span, int64_t last) {
  const uint64_t n = thread_index();
  if (static_cast<int64_t>(n) >= N) return;
  for (int64_t k = 0; k < slices; ++k) {
    const int64_t b = slice_start(n, R, k, st, span);
    const T m = slice_max(logits, b, st, last);
    T s = 0;
    for (int64_t p = b; p <= b + last; p += st) s = s + el::exp(logits[p] - m);
    const T L = el::log(s);
    for (int64_t p = b; p <= b + last; p += st) scratch[p] = logits[p] - m - L;
  }
}

// The target-weighted log-probabilities of row n, as the host adds them
// (entries with a zero target skipped, so an infinite log-probability there
// adds nothing).
template <typename T>
struct WeightedRowTerm {
  const int64_t* target;
  const T* log_prob;
  int64_t R;
  __host__ __device__ T operator()(int64_t n, int64_t) const {
    T a = 0;
    for (int64_t e = n * R; e < (n + 1) * R; ++e)
      if (target[e] != 0) a = a + static_cast<T>(target[e]) * log_prob[e];
    return a;
  }
};

// The loss from the summed terms: their negated mean.
template <typename T>
__global__ void gpu_negated_mean_kernel(T* result, int64_t n) {
  result[0] = -result[0] / static_cast<T>(n);
}

// result[0] = -(the blocked sum of term(i), i < n) / n.
template <typename T, typename Term>
void negated_mean_of_terms(const Term& term, int64_t n, Tensor* result) {
  constexpr int64_t code = std::is_same_v<T, double> ? kelto::kFloat64 : kelto::kFloat32;
  kelto::gpu::line_sums<T>(ReduceLines{1, n, 1}, term, data<T>(result), result->device, code);
  kelto::gpu::gpu_launch(gpu_negated_mean_kernel<T>, dim3(1), dim3(1), data<T>(result), n);
}

template <typename T>
__global__ void gpu_softmax_cross_entropy_backward_templates_kernel(int64_t* target, T* logits, T* g, T* grad, int64_t,
                                                                    int64_t N, int64_t R, int64_t slices, int64_t st,
                                                                    int64_t span, int64_t last) {
  const uint64_t n = thread_index();
  if (static_cast<int64_t>(n) >= N) return;
  for (int64_t k = 0; k < slices; ++k) {
    const int64_t b = slice_start(n, R, k, st, span);
    const T m = slice_max(logits, b, st, last);
    T s = kelto::gpu::machine_epsilon<T>();
    for (int64_t p = b; p <= b + last; p += st) {
      grad[p] = el::exp(logits[p] - m);
      s = s + grad[p];
    }
    for (int64_t p = b; p <= b + last; p += st) {
      const T y = grad[p] / s;
      grad[p] = target[p] == 1 ? y - T(1) : y;
    }
    for (int64_t p = b; p <= b + last; p += st) grad[p] = (grad[p] * g[0]) / static_cast<T>(N);
  }
}

// ---- binary cross-entropy

// The log terms of element i, the host's.
template <typename T>
struct BinaryEntropyTerm {
  const T* target;
  const T* prediction;
  __host__ __device__ T operator()(int64_t i, int64_t) const {
    return el::binary_entropy_term(target[i], prediction[i]);
  }
};

// 1 for a prediction outside [0, 1] (a NaN is inside, as on the host).
template <typename T>
struct OutsideUnitInterval {
  const T* prediction;
  __host__ __device__ int64_t operator()(int64_t i, int64_t) const {
    return prediction[i] < T(0) || prediction[i] > T(1) ? 1 : 0;
  }
};

// The host kernel's refusal, raised before anything is summed.
template <typename T>
void check_probabilities(Tensor* prediction) {
  const int64_t n = prediction->numel;
  const kelto::gpu::PoolScratch outside(prediction->device, 1, kelto::kInt64);
  kelto::gpu::line_sums<int64_t>(ReduceLines{1, n, 1}, OutsideUnitInterval<T>{data<T>(prediction)},
                                 outside.as<int64_t>(), prediction->device, kelto::kInt64);
  int64_t count = 0;
  DevMem2HostMem(&count, outside.as<int64_t>(), sizeof(count), prediction->gpu_index);
  if (count != 0) kelto::ErrorMsg("all elements of input should be between 0 and 1");
}

template <typename T>
__global__ void gpu_binary_cross_entropy_backward_templates_kernel(T* target, T* prediction, T* g, T* grad, int64_t n) {
  const uint32_t i = thread_index();
  if (i >= n) return;
  grad[i] = el::binary_entropy_gradient(target[i], prediction[i], g[0], static_cast<T>(n));
}

// ---- negative log-likelihood

constexpr int64_t kIgnoreLabel = -100;

// Every label must be the ignore label or a class below C.
void check_labels(Tensor* target, int64_t C) {
  std::vector<int64_t> labels(static_cast<size_t>(target->numel));
  if (!labels.empty())
    DevMem2HostMem(labels.data(), target->getRawData(), target->get_alloc_mem_size(), target->gpu_index);
  for (int64_t label : labels) {
    if (label != kIgnoreLabel && (label < 0 || label >= C)) kelto::ErrorMsg("label should not be out of bounds.");
  }
}

// Thread t of a 32-thread block visits rows t, t + 32, ...
template <typename T>
__global__ void gpu_nll_loss_2d_kernel(int64_t N, int64_t C, T* input, int64_t* target, T* result) {
  __shared__ T sums[32];
  __shared__ T counts[32];
  const int t = static_cast<int>(threadIdx.x);
  sums[t] = 0;
  counts[t] = 0;
  for (int64_t i = t; i < N; i += 32) {
    const int64_t label = target[i];
    if (label == kIgnoreLabel) continue;
    sums[t] = sums[t] - input[i * C + label];
    counts[t] = counts[t] + T(1);
  }
  __syncthreads();
  if (t != 0) return;
  result[0] = 0;
  int64_t total = 0;
  for (int k = 0; k < 32; ++k) total = static_cast<int64_t>(static_cast<T>(total) + counts[k]);
  if (total == 0) return;
  T s = 0;
  for (int k = 0; k < 32; ++k) s = s + sums[k];
  result[0] = s / static_cast<T>(total);
}

// Sums the block's 512 partials into entry 0: strided by 32, then thread 0.
template <typename A>
__device__ A block_total(A* shared, A own) {
  const int t = static_cast<int>(threadIdx.x);
  shared[t] = own;
  __syncthreads();
  if (t < 32) {
    A v = shared[t];
    for (int k = t + 32; k < static_cast<int>(blockDim.x); k += 32) v = v + shared[k];
    shared[t] = v;
  }
  __syncthreads();
  A total = shared[0];
  if (t == 0) {
    for (int k = 1; k < 32; ++k) total = total + shared[k];
  }
  return total;
}

// Each block's sum and count of the labelled positions it visits, into its
// own entries of the partial arrays.
template <typename T>
__global__ void gpu_nll_loss_4d_kernel(T* partial_sums, T* partial_counts, T* input, int64_t* target, int64_t,
                                       int64_t C, int64_t P, int64_t B) {
  __shared__ T partial[512];
  const int64_t n = blockIdx.x / B;
  T s = 0, c = 0;
  for (int64_t i = (blockIdx.x % B) * 512 + threadIdx.x; i < P; i += 512 * B) {
    const int64_t label = target[n * P + i];
    if (label == kIgnoreLabel) continue;
    s = s - input[n * P * C + label * P + i];
    c = c + T(1);
  }
  const T block_sum = block_total(partial, s);
  __syncthreads();
  const T block_count = block_total(partial, c);
  if (threadIdx.x == 0) {
    partial_sums[blockIdx.x] = block_sum;
    partial_counts[blockIdx.x] = block_count;
  }
}

// Adds the block partials in block order (not in the order the blocks
// finish), then takes the mean over the counted positions.
template <typename T>
__global__ void gpu_nll_loss_4d_kernel_size_average(T* result, const T* partial_sums, const T* partial_counts,
                                                    int64_t blocks) {
  T s = 0, counted = 0;
  for (int64_t b = 0; b < blocks; ++b) {
    s = s + partial_sums[b];
    counted = counted + partial_counts[b];
  }
  result[0] = counted != T(0) ? s / counted : s;
}

__global__ void gpu_nll_loss_2d_get_numel_kernel(int64_t* target, int64_t* counter, int64_t N, int64_t) {
  __shared__ int64_t counts[32];
  const int t = static_cast<int>(threadIdx.x);
  counts[t] = 0;
  for (int64_t i = t; i < N; i += 32)
    if (target[i] != kIgnoreLabel) counts[t] += 1;
  __syncthreads();
  if (t != 0) return;
  int64_t total = 0;
  for (int k = 0; k < 32; ++k) total += counts[k];
  counter[0] = total;
}

__global__ void gpu_nll_loss_4d_get_numel_kernel(int64_t* target, int64_t* counter, int64_t, int64_t, int64_t P,
                                                 int64_t B) {
  __shared__ int64_t partial[512];
  const int64_t n = blockIdx.x / B;
  int64_t c = 0;
  for (int i = static_cast<int>((blockIdx.x % B) * 512 + threadIdx.x); i < P; i += static_cast<int>(512 * B))
    if (target[n * P + i] != kIgnoreLabel) ++c;
  const int64_t total = block_total(partial, c);
  if (threadIdx.x == 0) kelto::gpu::atomic_accumulate(counter, total);
}

template <typename T>
__global__ void gpu_nll_loss_2d_grad_kernel(T* grad, T* g, int64_t* target, int64_t* counter, int64_t N, int64_t C) {
  const int64_t count = counter[0];
  if (count == 0) return;
  for (int64_t i = threadIdx.x; i < N; i += 32) {
    const int64_t label = target[i];
    if (label != kIgnoreLabel) grad[i * C + label] = (-g[0]) / static_cast<T>(count);
  }
}

template <typename T>
__global__ void gpu_nll_loss_4d_grad_kernel(T* grad, T* g, int64_t* target, int64_t* counter, int64_t, int64_t C,
                                            int64_t P, int64_t B) {
  const int64_t count = counter[0];
  if (count == 0) return;
  const T v = -(g[0] / static_cast<T>(count));
  const int64_t n = blockIdx.x / B;
  for (int i = static_cast<int>((blockIdx.x % B) * 512 + threadIdx.x); i < P; i += static_cast<int>(512 * B)) {
    const int64_t label = target[n * P + i];
    if (label != kIgnoreLabel) grad[n * P * C + label * P + i] = v;
  }
}

// The 4-D geometry: B blocks of 512 threads per sample.
struct Geometry4d {
  int64_t N, C, P, B;
  unsigned grid;
};

Geometry4d geometry_4d(Tensor* input) {
  const int64_t N = input->shape[0], C = input->shape[1];
  const int P = static_cast<int>(input->shape[2] * input->shape[3]);
  int B = CUDA_GET_BLOCKS(P) / 128;
  if (B == 0) B = 1;
  return {N, C, P, B, static_cast<unsigned>(static_cast<int>(N) * B)};
}

template <typename T>
void nll_forward_4d(Tensor* target, Tensor* input, Tensor* result) {
  const Geometry4d g = geometry_4d(input);
  const int64_t dtype = std::is_same_v<T, double> ? kelto::kFloat64 : kelto::kFloat32;
  const int64_t blocks = g.grid > 0 ? g.grid : 1;
  const kelto::gpu::PoolScratch sums(input->device, blocks, dtype), counts(input->device, blocks, dtype);
  kelto::gpu::gpu_launch_with_barriers(gpu_nll_loss_4d_kernel<T>, dim3(g.grid), dim3(512), sums.as<T>(),
                                       counts.as<T>(), data<T>(input), data<int64_t>(target), g.N, g.C, g.P, g.B);
  kelto::gpu::gpu_launch(gpu_nll_loss_4d_kernel_size_average<T>, dim3(1), dim3(1), data<T>(result), sums.as<T>(),
                         counts.as<T>(), static_cast<int64_t>(g.grid));
}

template <typename T>
void nll_backward_4d(Tensor* target, Tensor* input, Tensor* g, Tensor* grad) {
  const Geometry4d geo = geometry_4d(input);
  std::unique_ptr<Tensor> counter(Tensor::zeros_with_dtypes({}, input->device, kelto::kInt64));
  kelto::gpu::gpu_launch_with_barriers(gpu_nll_loss_4d_get_numel_kernel, dim3(geo.grid), dim3(512),
                                       data<int64_t>(target), data<int64_t>(counter.get()), geo.N, geo.C, geo.P, geo.B);
  kelto::gpu::gpu_launch(gpu_nll_loss_4d_grad_kernel<T>, dim3(geo.grid), dim3(512), data<T>(grad), data<T>(g),
                         data<int64_t>(target), data<int64_t>(counter.get()), geo.N, geo.C, geo.P, geo.B);
}

void gpu_nll_loss_1d_forward_templates(Tensor* target, Tensor* input, Tensor* result) {
  on_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::gpu_launch_with_barriers(gpu_nll_loss_2d_kernel<T>, dim3(1), dim3(32), input->shape[0], input->shape[1],
                                         data<T>(input), data<int64_t>(target), data<T>(result));
  });
  check_cuda(cudaDeviceSynchronize(), "gpu_nll_loss_1d_forward_templates");
}

void gpu_nll_loss_2d_forward_templates(Tensor* target, Tensor* input, Tensor* result) {
  on_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    nll_forward_4d<T>(target, input, result);
  });
}

}  // namespace

void gpu_nll_loss_nd_forward_templates(Tensor* target, Tensor* input, Tensor* result) {
  cudaSetDevice(input->gpu_index);
  check_labels(target, input->shape[1]);
  if (input->ndim == 2) return gpu_nll_loss_1d_forward_templates(target, input, result);
  if (input->ndim == 4) return gpu_nll_loss_2d_forward_templates(target, input, result);
  FourAxisView view(target, input);
  gpu_nll_loss_2d_forward_templates(target, input, result);
}

void gpu_nll_loss_nd_backward_templates(Tensor* target, Tensor* input, Tensor* g, Tensor* grad) {
  cudaSetDevice(input->gpu_index);
  check_labels(target, input->shape[1]);
  if (input->ndim == 2) {
    on_loss_dtype(input->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      std::unique_ptr<Tensor> counter(Tensor::empty_with_dtypes({}, input->device, kelto::kInt64));
      kelto::gpu::gpu_launch_with_barriers(gpu_nll_loss_2d_get_numel_kernel, dim3(1), dim3(32), data<int64_t>(target),
                                           data<int64_t>(counter.get()), input->shape[0], input->shape[1]);
      kelto::gpu::gpu_launch(gpu_nll_loss_2d_grad_kernel<T>, dim3(1), dim3(32), data<T>(grad), data<T>(g),
                             data<int64_t>(target), data<int64_t>(counter.get()), input->shape[0], input->shape[1]);
    });
    return;
  }
  // The gradient is addressed by flat offsets, which the 4-D view keeps.
  const bool general_rank = input->ndim != 4;
  {
    std::unique_ptr<FourAxisView> view(general_rank ? new FourAxisView(target, input) : nullptr);
    on_loss_dtype(input->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      nll_backward_4d<T>(target, input, g, grad);
    });
  }
  if (general_rank) check_cuda(cudaDeviceSynchronize(), "gpu_nll_loss_4d_grad_kernel");
}

void gpu_softmax_cross_entropy_templates(Tensor* target, Tensor* logits, Tensor* result) {
  cudaSetDevice(target->gpu_index);
  const Rows r = rows_of(target);
  on_loss_dtype(logits->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    std::unique_ptr<Tensor> scratch(Tensor::zeros_with_dtypes(logits->shape, logits->device, logits->dtype));
    const unsigned blocks = static_cast<unsigned>((r.N + 1023) / 1024);
    if (blocks > 0) {
      kelto::gpu::gpu_launch(gpu_softmax_cross_entropy_templates_kernel<T>, dim3(blocks), dim3(1024), data<T>(logits),
                             r.N, r.R, data<T>(scratch.get()), r.slices, r.st, r.span, r.last);
    }
    negated_mean_of_terms<T>(WeightedRowTerm<T>{data<int64_t>(target), data<T>(scratch.get()), r.R}, r.N, result);
  });
}

void gpu_softmax_cross_entropy_backward_templates(Tensor* target, Tensor* logits, Tensor* g, Tensor* grad) {
  cudaSetDevice(target->gpu_index);
  const Rows r = rows_of(target);
  on_loss_dtype(logits->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_fitted(gpu_softmax_cross_entropy_backward_templates_kernel<T>, target->numel,
                              data<int64_t>(target), data<T>(logits), data<T>(g), data<T>(grad), target->numel, r.N,
                              r.R, r.slices, r.st, r.span, r.last);
  });
}

void gpu_binary_cross_entropy_forward_templates(Tensor* target, Tensor* prediction, Tensor* result) {
  cudaSetDevice(target->gpu_index);
  const int64_t n = target->numel;
  on_loss_dtype(prediction->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    check_probabilities<T>(prediction);
    negated_mean_of_terms<T>(BinaryEntropyTerm<T>{data<T>(target), data<T>(prediction)}, n, result);
  });
}

void gpu_binary_cross_entropy_backward_templates(Tensor* target, Tensor* prediction, Tensor* g, Tensor* grad) {
  cudaSetDevice(target->gpu_index);
  on_loss_dtype(prediction->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_fitted(gpu_binary_cross_entropy_backward_templates_kernel<T>, target->numel, data<T>(target),
                              data<T>(prediction), data<T>(g), data<T>(grad), target->numel);
  });
}
