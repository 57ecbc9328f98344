// GPU batch normalisation over [N, C, S] data, float32 or float64 (every
// other code runs double precision). Training takes the batch statistics in
// two passes (the mean, then the squared deviations from it), so the variance
// does not cancel; the backward reads the upstream gradient and never writes
// it. Each thread sums one position of a channel over the batch; the
// per-channel sums add those partials in the blocked order, so they do not
// depend on the scheduling.
#include "descriptors/descriptor_reduce.h"
#include "hardware/elementwise/nn_element_functions.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_lines.cuh"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "hardware/gpu/gpu_tensor.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

constexpr int kThreads = 256;

using kelto::gpu::math_fma;

__device__ __forceinline__ int bn_thread() {
  return static_cast<int>(blockIdx.x) * kThreads + static_cast<int>(threadIdx.x);
}

// The kernels form 32-bit thread indices: more positions than that are refused.
unsigned blocks_for(int64_t k) {
  kelto::gpu::require_32_bit_count(k);
  return static_cast<unsigned>(k / kThreads + (k % kThreads != 0 ? 1 : 0));
}

// Sums of x (kSquares: of (x - mean)^2) over the batch, one per position of
// every channel.
template <typename T, bool kSquares>
__global__ void gpu_batchnorm_forward_1_kernel(int64_t N, int64_t S, int64_t CS, T* x, T* mean, T* partials) {
  const int t = bn_thread();
  if (t >= CS) return;
  const int64_t c = t / S;
  const T m = kSquares ? mean[c] : T(0);
  T acc = 0;
  for (int64_t n = 0; n < N; ++n) {
    const T v = x[static_cast<int>(t + n * CS)];
    if constexpr (kSquares) {
      acc = math_fma(v - m, v - m, acc);
    } else {
      acc = acc + v;
    }
  }
  partials[t] = acc;
}

// Means divide by the count in T: a float32 reciprocal would cost float64
// about 1e-8 of relative accuracy. (The host keeps a running mean instead, so
// the two agree to rounding, not bit for bit.)
template <typename T>
__global__ void gpu_batchnorm_mean_kernel(int64_t C, int64_t count, T* batch_mean) {
  const int c = bn_thread();
  if (c >= C) return;
  batch_mean[c] = batch_mean[c] / static_cast<T>(count);
}

// Training: batch_std holds the sum of squared deviations on entry, the std on
// exit, and the running statistics move towards the batch ones. Inference:
// batch_std = sqrt(running variance + epsilon).
template <typename T, bool kTraining>
__global__ void gpu_batchnorm_forward_2_kernel(int64_t C, int64_t count, T* batch_mean, T* batch_std, float momentum,
                                               T* running_mean, T* running_var, float epsilon) {
  const int c = bn_thread();
  if (c >= C) return;
  if constexpr (kTraining) {
    const T var = batch_std[c] / static_cast<T>(count);
    if (momentum != 0.0f) {
      running_mean[c] = kelto::element::running_blend(running_mean[c], batch_mean[c], momentum);
      running_var[c] = kelto::element::running_blend(running_var[c], var, momentum);
    }
    batch_std[c] = kelto::element::sqrt(var + static_cast<T>(epsilon));
  } else {
    batch_std[c] = kelto::element::sqrt(running_var[c] + static_cast<T>(epsilon));
  }
}

template <typename T>
__global__ void gpu_batchnorm_forward_3_kernel(int64_t N, int64_t S, int64_t CS, T* x, T* mean, T* std, T* gamma,
                                               T* beta, T* xhat, T* y) {
  const int t = bn_thread();
  if (t >= CS) return;
  const int64_t c = t / S;
  const T m = mean[c], d = std[c];
  for (int64_t n = 0; n < N; ++n) {
    const int i = static_cast<int>(t + n * CS);
    const T h = (x[i] - m) / d;
    // The backward needs x_hat with and without the affine parameters.
    if (xhat != nullptr) xhat[i] = h;
    y[i] = gamma != nullptr ? math_fma(h, gamma[c], beta[c]) : h;
  }
}

template <typename T>
__global__ void gpu_batchnorm_backward_1_kernel(int64_t N, int64_t S, int64_t CS, T* dy, T* xhat, T* partial_dy_xhat,
                                                T* partial_dy) {
  const int t = bn_thread();
  if (t >= CS) return;
  T a = 0, b = 0;
  for (int64_t n = 0; n < N; ++n) {
    const int i = static_cast<int>(t + n * CS);
    a = math_fma(dy[i], xhat[i], a);
    b = b + dy[i];
  }
  partial_dy_xhat[t] = a;
  partial_dy[t] = b;
}

template <typename T>
__global__ void gpu_batchnorm_backward_2_kernel(int64_t C, int64_t count, T* a, T* b, T* dgamma, T* dbeta, T* gamma) {
  const int c = bn_thread();
  if (c >= C) return;
  const T A = a[c], B = b[c], M = static_cast<T>(count);
  if (gamma != nullptr) {
    dgamma[c] += A;
    dbeta[c] += B;
    a[c] = (A / M) * gamma[c];
    b[c] = (B / M) * gamma[c];
  } else {
    a[c] = A / M;
    b[c] = B / M;
  }
}

template <typename T>
__global__ void gpu_batchnorm_backward_3_kernel(int64_t N, int64_t S, int64_t CS, T* dy, T* xhat, T* dx, T* a, T* b,
                                                T* std, T* gamma) {
  const int t = bn_thread();
  if (t >= CS) return;
  const int64_t c = t / S;
  const T g = gamma != nullptr ? gamma[c] : T(1);
  for (int64_t n = 0; n < N; ++n) {
    const int i = static_cast<int>(t + n * CS);
    const T scaled = gamma != nullptr ? g * dy[i] : dy[i];
    dx[i] += (scaled - (xhat[i] * a[c] + b[c])) / std[c];
  }
}

template <typename T>
T* data_or_null(Tensor* t) {
  return t != nullptr ? static_cast<T*>(t->getRawData()) : nullptr;
}

template <typename T>
constexpr int64_t dtype_code() {
  return std::is_same_v<T, float> ? kelto::kFloat32 : kelto::kFloat64;
}

// sums[c] = the blocked sum of the S partials of channel c.
template <typename T>
void channel_sums(const T* partials, int64_t C, int64_t S, T* sums, int64_t device) {
  kelto::gpu::line_sums<T>(ReduceLines{C, S, 1}, kelto::gpu::ValueTerm<T>{partials}, sums, device, dtype_code<T>());
}

template <typename T>
void batchnorm_forward(int gpu, int64_t device, int64_t N, int64_t C, int64_t S, T* x, T* y, T* xhat, T* running_mean,
                       T* running_var, T* gamma, T* beta, T* batch_mean, T* batch_std, bool training, float epsilon,
                       float momentum) {
  cudaSetDevice(gpu);
  const int64_t CS = C * S, count = N * S;
  using kelto::gpu::gpu_launch;
  const dim3 block(kThreads);
  if (training) {
    const kelto::gpu::PoolScratch partials(device, CS, dtype_code<T>());
    gpu_launch(gpu_batchnorm_forward_1_kernel<T, false>, dim3(blocks_for(CS)), block, N, S, CS, x, batch_mean,
               partials.as<T>());
    channel_sums(partials.as<T>(), C, S, batch_mean, device);
    gpu_launch(gpu_batchnorm_mean_kernel<T>, dim3(blocks_for(C)), block, C, count, batch_mean);
    gpu_launch(gpu_batchnorm_forward_1_kernel<T, true>, dim3(blocks_for(CS)), block, N, S, CS, x, batch_mean,
               partials.as<T>());
    channel_sums(partials.as<T>(), C, S, batch_std, device);
    gpu_launch(gpu_batchnorm_forward_2_kernel<T, true>, dim3(blocks_for(C)), block, C, count, batch_mean, batch_std,
               momentum, running_mean, running_var, epsilon);
    gpu_launch(gpu_batchnorm_forward_3_kernel<T>, dim3(blocks_for(CS)), block, N, S, CS, x, batch_mean, batch_std,
               gamma, beta, xhat, y);
  } else {
    gpu_launch(gpu_batchnorm_forward_2_kernel<T, false>, dim3(blocks_for(C)), block, C, count, batch_mean, batch_std,
               momentum, running_mean, running_var, epsilon);
    gpu_launch(gpu_batchnorm_forward_3_kernel<T>, dim3(blocks_for(CS)), block, N, S, CS, x, running_mean, batch_std,
               gamma, beta, xhat, y);
  }
}

template <typename T>
void batchnorm_backward(int gpu, int64_t device, int64_t N, int64_t C, int64_t S, T* dy, T* xhat, T* dx, T* dgamma,
                        T* dbeta, T* gamma, T* std, T* a, T* b) {
  cudaSetDevice(gpu);
  const int64_t CS = C * S, count = N * S;
  using kelto::gpu::gpu_launch;
  const dim3 block(kThreads);
  const kelto::gpu::PoolScratch partial_a(device, CS, dtype_code<T>()), partial_b(device, CS, dtype_code<T>());
  gpu_launch(gpu_batchnorm_backward_1_kernel<T>, dim3(blocks_for(CS)), block, N, S, CS, dy, xhat, partial_a.as<T>(),
             partial_b.as<T>());
  channel_sums(partial_a.as<T>(), C, S, a, device);
  channel_sums(partial_b.as<T>(), C, S, b, device);
  gpu_launch(gpu_batchnorm_backward_2_kernel<T>, dim3(blocks_for(C)), block, C, count, a, b, dgamma, dbeta, gamma);
  gpu_launch(gpu_batchnorm_backward_3_kernel<T>, dim3(blocks_for(CS)), block, N, S, CS, dy, xhat, dx, a, b, std, gamma);
}

}  // namespace

void gpu_batchnorm_forward_templates(int gpu, int64_t N, int64_t C, int64_t S, Tensor* x, Tensor* y, Tensor* x_hat,
                                     Tensor* running_mean, Tensor* running_var, Tensor* scale, Tensor* shift,
                                     Tensor* saved_mean, Tensor* saved_std, bool training, float epsilon,
                                     float momentum) {
  auto run = [&](auto tag) {
    using T = typename decltype(tag)::type;
    batchnorm_forward<T>(gpu, x->device, N, C, S, data_or_null<T>(x), data_or_null<T>(y), data_or_null<T>(x_hat),
                         data_or_null<T>(running_mean), data_or_null<T>(running_var), data_or_null<T>(scale),
                         data_or_null<T>(shift), data_or_null<T>(saved_mean), data_or_null<T>(saved_std), training,
                         epsilon, momentum);
  };
  if (x->dtype == kelto::kFloat32) {
    run(kelto::type_tag<float>{});
  } else {
    run(kelto::type_tag<double>{});
  }
}

void gpu_batchnorm_backward_templates(int gpu, int64_t N, int64_t C, int64_t S, Tensor* dy, Tensor* x_hat, Tensor* dx,
                                      Tensor* scale_grad, Tensor* shift_grad, Tensor* scale, Tensor* std,
                                      Tensor* scratch_a, Tensor* scratch_b) {
  auto run = [&](auto tag) {
    using T = typename decltype(tag)::type;
    batchnorm_backward<T>(gpu, dy->device, N, C, S, data_or_null<T>(dy), data_or_null<T>(x_hat), data_or_null<T>(dx),
                          data_or_null<T>(scale_grad), data_or_null<T>(shift_grad), data_or_null<T>(scale),
                          data_or_null<T>(std), data_or_null<T>(scratch_a), data_or_null<T>(scratch_b));
  };
  if (dy->dtype == kelto::kFloat32) {
    run(kelto::type_tag<float>{});
  } else {
    run(kelto::type_tag<double>{});
  }
}
