/*
 * Moves the batch axis of four-dimensional tensors to the end or the front, and runs batch and
 * layer normalisation forward and backward on the host. The Tensor entry points pick an element
 * type from the dtype code, unwrap the raw pointers and call the templated bodies; the float entry
 * points skip that step. Both forward passes gather a mean and a deviation per channel and hand
 * them to one shared normalising pass. The backward pass needs the x_hat and deviations a forward
 * pass left behind.
 */
#include "hardware/cpu/nn/cpu_bn.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "hardware/elementwise/nn_element_functions.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/engine_threads.h"

namespace {

// Optional tensors such as scale or x_hat stay null here, so the bodies can test the raw pointer.
// T must match the tensor's dtype, as the cast checks nothing.
template <typename T>
T* data_or_null(Tensor* t) {
  return t ? static_cast<T*>(t->getRawData()) : nullptr;
}

// ---- permutations

template <typename T>
void cpu_permute_batch_last_templates_impl_naive(T* in, T* out, long long N, long long C, long long H, long long W) {
  // The trailing axes keep their order, so they are handled as one run of positions. With N = 2
  // and a sample of 3, position 0 of sample 1 moves from in[3] to out[1].
  const int64_t sample = C * H * W;
  const int64_t count = N;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(sample)) num_threads(kelto::engine_threads_for(count * sample))
  for (int64_t n = 0; n < count; ++n)
    for (int64_t q = 0; q < sample; ++q) out[n + N * q] = in[n * sample + q];
}

template <typename T>
void cpu_permute_batch_first_templates_impl_naive(T* in, T* out, long long N, long long C, long long H, long long W) {
  const int64_t sample = C * H * W;
  const int64_t count = N;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(sample)) num_threads(kelto::engine_threads_for(count * sample))
  for (int64_t n = 0; n < count; ++n)
    for (int64_t q = 0; q < sample; ++q) out[n * sample + q] = in[n + N * q];
}

// ---- normalisation passes shared by batch and layer normalisation

// Blocks of 256 positions of one sample, spread evenly over the team; each
// block is walked sample by sample.
template <typename F>
void for_each_position_block(int N, int C, int S, F f) {
  const int64_t per_sample = static_cast<int64_t>(C) * S;
  // Rounds up so that a short tail gets a block: 600 positions give 855 / 256 = 3 blocks, the last
  // covering 512 to 599.
  const int64_t blocks = (per_sample + 255) / 256;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(int64_t(256) * N)) \
    num_threads(kelto::engine_threads_for(int64_t(N) * per_sample))
  for (int64_t b = 0; b < blocks; ++b) {
    const int64_t end = (b + 1) * 256 < per_sample ? (b + 1) * 256 : per_sample;
    // Blocks cover disjoint positions, so no element index reaches two threads. Two blocks can
    // share a channel, however, so f may read per-channel values but must not accumulate into
    // them.
    for (int64_t n = 0; n < N; ++n)
      for (int64_t p = b * 256; p < end; ++p) f(n, p, p / S, n * per_sample + p);
  }
}

// Every channel's elements visited by one thread, sample by sample.
template <typename F>
void for_each_channel_element(int N, int C, int S, F f) {
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(int64_t(N) * S)) \
    num_threads(kelto::engine_threads_for(int64_t(N) * C * S))
  // Parallel over channels, which lets f add to a slot indexed by c without locks. The order
  // within a channel is fixed, so rounding doesn't depend on the team size.
  for (int32_t c = 0; c < C; ++c)
    for (int32_t n = 0; n < N; ++n)
      for (int32_t s = 0; s < S; ++s) f(c, (static_cast<int64_t>(n) * C + c) * S + s);
}

template <typename F>
void for_each_channel(int C, F f) {
#pragma omp parallel for schedule(dynamic, kelto::kChunkElements) num_threads(kelto::engine_threads_for(C))
  for (int32_t c = 0; c < C; ++c) f(c);
}

// x_hat is kept whenever a tensor for it is given, so the backward pass has it
// with and without the affine parameters.
template <typename T>
void normalise(int N, int C, int S, const T* x, T* y, T* x_hat, const T* scale, const T* shift, const T* mean,
               const T* std) {
  for_each_position_block(N, C, S, [=](int32_t, int32_t, int32_t c, int64_t i) {
    const T normalised = (x[i] - mean[c]) / std[c];
    if (x_hat) x_hat[i] = normalised;
    // A shift counts only together with a scale; without one the plain normalised value is stored.
    if (scale) {
      y[i] = normalised * scale[c] + (shift ? shift[c] : T(0));
    } else {
      y[i] = normalised;
    }
  });
}

// Mean and sum of squared deviations of one channel, updated value by value in a single pass.
template <typename T>
struct Welford {
  uint64_t count = 0;
  T mean = T(0);
  T m2 = T(0);
};

template <typename T>
void cpu_batchnorm_forward_templates_impl_naive(int N, int C, int S, T* x, T* y, T* x_hat, T* running_mean,
                                                T* running_var, T* scale, T* shift, T* saved_mean, T* saved_std,
                                                bool training, float epsilon, float momentum) {
  const T eps = static_cast<T>(epsilon);
  if (!training) {
    // Inference derives the deviations from the running variance and only borrows saved_std to
    // hold them; saved_mean isn't written on this path.
    for_each_channel(C, [=](int32_t c) { saved_std[c] = std::sqrt(running_var[c] + eps); });
    normalise<T>(N, C, S, x, y, x_hat, scale, shift, running_mean, saved_std);
    return;
  }
  std::vector<Welford<T>> stats(static_cast<size_t>(C));
  Welford<T>* acc = stats.data();
  for (int32_t c = 0; c < C; ++c) saved_mean[c] = saved_std[c] = T(0);
  for_each_channel_element(N, C, S, [=](int32_t c, int64_t i) {
    Welford<T>& w = acc[c];
    const T v = x[i];
    w.count += 1;
    const T d = v - w.mean;
    // The mean must move before m2 is updated, as the product takes one distance from the old mean
    // and one from the new. Values 1 and 3 give means 1 and 2, m2 = 2 * (3 - 2) = 2 and a variance
    // of 2 / 2 = 1.
    w.mean = d / static_cast<T>(w.count) + w.mean;
    w.m2 = w.m2 + d * (v - w.mean);
  });
  const bool update = momentum != 0.0f;
  for_each_channel(C, [=](int32_t c) {
    const Welford<T>& w = acc[c];
    // Divides by the full count, not the count less one, and gives zero for an empty channel.
    const T var = w.count ? w.m2 / static_cast<T>(w.count) : T(0);
    saved_std[c] = var;
    saved_mean[c] = w.mean;
    if (update) {
      running_mean[c] = kelto::element::running_blend(running_mean[c], w.mean, momentum);
      running_var[c] = kelto::element::running_blend(running_var[c], var, momentum);
    }
    // Epsilon enters only the deviation; the running variance was blended with the bare variance,
    // and inference adds epsilon itself.
    saved_std[c] = std::sqrt(var + eps);
  });
  normalise<T>(N, C, S, x, y, x_hat, scale, shift, saved_mean, saved_std);
}

template <typename T>
void cpu_batchnorm_backward_templates_impl_naive(int N, int C, int S, T* dy, T* x_hat, T* dx, T* scale_grad,
                                                 T* shift_grad, T* scale, T* std, T* sum_dy_xhat, T* sum_dy) {
  const T M = static_cast<T>(N * S);
  if (scale) {
    for_each_channel_element(N, C, S, [=](int32_t c, int64_t i) {
      // Both sums need the unscaled dy, since they become the scale and shift gradients; dy is
      // multiplied only afterwards.
      sum_dy_xhat[c] += dy[i] * x_hat[i];
      sum_dy[c] += dy[i];
      dy[i] = dy[i] * scale[c];
    });
    for_each_channel(C, [=](int32_t c) {
      if (scale_grad) scale_grad[c] += sum_dy_xhat[c];
      if (shift_grad) shift_grad[c] += sum_dy[c];
      // The parameter gradients must be taken before the sums are reused as means. Multiplying by
      // the scale here matches the scaling of dy, as the scale is constant within a channel.
      sum_dy_xhat[c] = sum_dy_xhat[c] / M * scale[c];
      sum_dy[c] = sum_dy[c] / M * scale[c];
    });
  } else {
    for_each_channel_element(N, C, S, [=](int32_t c, int64_t i) {
      sum_dy_xhat[c] += dy[i] * x_hat[i];
      sum_dy[c] += dy[i];
    });
    for_each_channel(C, [=](int32_t c) {
      sum_dy_xhat[c] = sum_dy_xhat[c] / M;
      sum_dy[c] = sum_dy[c] / M;
    });
  }
  for_each_position_block(N, C, S, [=](int32_t, int32_t, int32_t c, int64_t i) {
    // Removes the parts of the gradient that flow through the mean and the deviation. With dy = 1,
    // 0, x_hat = -1, 1, std = 1 and no scale, the means are -0.5 and 0.5, so the first element
    // gains 1 - (0.5 + 0.5) = 0.
    dx[i] += (dy[i] - (sum_dy_xhat[c] * x_hat[i] + sum_dy[c])) / std[c];
  });
}

// Passes f a type tag from which a generic lambda recovers T; for other codes f isn't called and
// ErrorMsg gets the caller's text.
template <typename F>
void dispatch_float(int64_t code, const char* message, F&& f) {
  if (code == kelto::kFloat64) {
    f(kelto::type_tag<double>{});
  } else if (code == kelto::kFloat32) {
    f(kelto::type_tag<float>{});
  } else {
    kelto::ErrorMsg(message);
  }
}

}  // namespace

void cpu_permute_batch_last_templates(Tensor* src, Tensor* dst) {
  kelto::dispatch_dtype_or_throw(src->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_permute_batch_last_templates_impl_naive<T>(data_or_null<T>(src), data_or_null<T>(dst), src->shape[0],
                                                   src->shape[1], src->shape[2], src->shape[3]);
  });
}

void cpu_permute_batch_first_templates(Tensor* src, Tensor* dst) {
  kelto::dispatch_dtype_or_throw(src->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_permute_batch_first_templates_impl_naive<T>(data_or_null<T>(src), data_or_null<T>(dst), dst->shape[0],
                                                    dst->shape[1], dst->shape[2], dst->shape[3]);
  });
}

void cpu_batchnorm_forward_templates(int N, int C, int S, Tensor* x, Tensor* y, Tensor* x_hat, Tensor* running_mean,
                                     Tensor* running_var, Tensor* scale, Tensor* shift, Tensor* saved_mean,
                                     Tensor* saved_std, bool training, float epsilon, float momentum) {
  dispatch_float(x->dtype, "'cpu_batchnorm_forward_templates' only support float32 or float64.", [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_batchnorm_forward_templates_impl_naive<T>(
        N, C, S, data_or_null<T>(x), data_or_null<T>(y), data_or_null<T>(x_hat), data_or_null<T>(running_mean),
        data_or_null<T>(running_var), data_or_null<T>(scale), data_or_null<T>(shift), data_or_null<T>(saved_mean),
        data_or_null<T>(saved_std), training, epsilon, momentum);
  });
}

void cpu_batchnorm_backward_templates(int N, int C, int S, Tensor* dy, Tensor* x_hat, Tensor* dx, Tensor* scale_grad,
                                      Tensor* shift_grad, Tensor* scale, Tensor* std, Tensor* scratch_a,
                                      Tensor* scratch_b) {
  dispatch_float(dy->dtype, "'cpu_batchnorm_backward_templates' only support float32 or float64.", [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* a = data_or_null<T>(scratch_a);
    T* b = data_or_null<T>(scratch_b);
    // The body adds to both arrays, so leftovers would end up in the gradients. The length comes
    // from scratch_b, hence scratch_a must hold at least as many elements.
    for (int64_t c = 0; c < scratch_b->numel; ++c) a[c] = b[c] = T(0);
    cpu_batchnorm_backward_templates_impl_naive<T>(N, C, S, data_or_null<T>(dy), data_or_null<T>(x_hat),
                                                   data_or_null<T>(dx), data_or_null<T>(scale_grad),
                                                   data_or_null<T>(shift_grad), data_or_null<T>(scale),
                                                   data_or_null<T>(std), a, b);
  });
}

void cpu_batchnorm_forward(int N, int C, int S, float* x, float* y, float* x_hat, float* running_mean,
                           float* running_var, float* scale, float* shift, float* saved_mean, float* saved_std,
                           bool training, float epsilon, float momentum) {
  cpu_batchnorm_forward_templates_impl_naive<float>(N, C, S, x, y, x_hat, running_mean, running_var, scale, shift,
                                                    saved_mean, saved_std, training, epsilon, momentum);
}

void cpu_batchnorm_backward(int N, int C, int S, float* dy, float* x_hat, float* dx, float* scale_grad,
                            float* shift_grad, float* scale, float* std, float* scratch_a, float* scratch_b) {
  cpu_batchnorm_backward_templates_impl_naive<float>(N, C, S, dy, x_hat, dx, scale_grad, shift_grad, scale, std,
                                                     scratch_a, scratch_b);
}

void cpu_layernorm_forward(int N, int C, int S, float* x, float* y, float* x_hat, float* scale, float* shift,
                           float* mean, float* std, bool, float epsilon) {
  for (int32_t c = 0; c < C; ++c) mean[c] = std[c] = 0.0f;
  for_each_channel_element(N, C, S, [=](int32_t c, int64_t i) {
    mean[c] += x[i];
    std[c] += x[i] * x[i];
  });
  const float M = static_cast<float>(N * S);
  for_each_channel(C, [=](int32_t c) {
    mean[c] = mean[c] / M;
    // Mean of squares minus square of the mean, so mean[c] must be divided first. Values 1 and 3
    // give 10 / 2 - 2 * 2 = 1.
    const float var = std[c] / M - mean[c] * mean[c];
    std[c] = std::sqrt(var + epsilon);
  });
  normalise<float>(N, C, S, x, y, x_hat, scale, shift, mean, std);
}

void cpu_layernorm_backward(int N, int C, int S, float* dy, float* x_hat, float* dx, float* scale_grad,
                            float* shift_grad, float* scale, float* std, float* scratch_a, float* scratch_b) {
  // The gradient depends only on x_hat, the deviations and N * S, not on how the statistics were
  // gathered.
  cpu_batchnorm_backward(N, C, S, dy, x_hat, dx, scale_grad, shift_grad, scale, std, scratch_a, scratch_b);
}
