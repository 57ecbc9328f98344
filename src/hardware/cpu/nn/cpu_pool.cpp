/*
 * Runs 2-D max and average pooling, forward and backward, on the host. One window walker drives
 * all four kernels, so output index l names the same window in both directions. The max forward
 * pass records the row and column of each winner, and the backward pass needs those indices to
 * route gradients. Samples are the unit of parallel work, which keeps the writes of different
 * threads apart.
 */
#include "hardware/cpu/nn/cpu_pool.h"

#include <cstdint>
#include <limits>

#include "descriptors/descriptor_pool2D.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"

namespace {

// f runs for the one matching type, or not at all.
template <typename F>
void dispatch_pool_dtype(int64_t code, F&& f) {
  if (code == kelto::kFloat32) f(kelto::type_tag<float>{});
  if (code == kelto::kFloat64) f(kelto::type_tag<double>{});
}

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// Visits every window of the samples the calling thread owns, in the order
// channel, window row, window column: f(l, plane_base, y, x) with l the
// running output index.
template <typename F>
void for_each_window(const PoolDescriptor* d, int64_t samples, F f) {
  const int64_t H = d->_input_rows, W = d->_input_cols, C = d->_input_channel;
  const int64_t count = samples;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(C * H * W)) num_threads(kelto::engine_threads_for(count * C * H * W))
  for (int64_t n = 0; n < count; ++n) {
    // Starting from the sample's own offset makes l independent of thread order. output_size
    // therefore has to equal the windows of one sample over all channels.
    int64_t l = n * d->output_size;
    for (int64_t c = 0; c < C; ++c) {
      const int64_t base = (n * C + c) * H * W;
      // Windows start in the padding and must end within it; a leftover shorter than a stride is
      // skipped. With H = 5, padding 1 and 1, kernel 3 and stride 2, y takes -1, 1 and 3.
      for (int64_t y = -d->pad_top; y <= H + d->pad_bottom - d->_kernal_rows; y += d->_rows_strides)
        for (int64_t x = -d->pad_left; x <= W + d->pad_right - d->_kernal_cols; x += d->_cols_strides) f(l++, base, y, x);
    }
  }
}

template <typename T>
void cpu_max_pool2d_templates_impl_naive(PoolDescriptor* d) {
  const T* in = data_of<T>(d->input);
  T* out = data_of<T>(d->output);
  int64_t* rows = data_of<int64_t>(d->argmax_rows);
  int64_t* cols = data_of<int64_t>(d->argmax_cols);
  const int64_t H = d->_input_rows, W = d->_input_cols;
  const int kh = d->_kernal_rows, kw = d->_kernal_cols;
  for_each_window(d, d->input->shape[0], [=](int64_t l, int64_t base, int64_t y, int64_t x) {
    T best = std::numeric_limits<T>::lowest();
    rows[l] = -1;
    cols[l] = -1;
    for (int i = 0; i < kh; ++i)
      for (int j = 0; j < kw; ++j) {
        const int64_t r = y + i, q = x + j;
        const bool inside = r >= 0 && r < H && q >= 0 && q < W;
        // Padding counts as the lowest finite value, which cannot pass the strict comparison
        // below, so an index never points outside the plane.
        const T candidate = inside ? in[base + r * W + q] : std::numeric_limits<T>::lowest();
        // On a tie the first cell in row-major order wins, and it alone receives the gradient
        // later.
        if (candidate > best) {
          best = candidate;
          rows[l] = r;
          cols[l] = q;
        }
      }
    out[l] = best;
  });
}

template <typename T>
void cpu_avg_pool2d_forward_templates_impl_naive(PoolDescriptor* d) {
  const T* in = data_of<T>(d->input);
  T* out = data_of<T>(d->output);
  const int64_t H = d->_input_rows, W = d->_input_cols;
  const int kh = d->_kernal_rows, kw = d->_kernal_cols;
  // The divisor is the full kernel area, padding included: a 2 x 2 window with a single inside
  // cell of 8 yields 8 / 4 = 2.
  const T area = static_cast<T>(kh * kw);
  for_each_window(d, d->input->shape[0], [=](int64_t l, int64_t base, int64_t y, int64_t x) {
    T sum = T(0);
    for (int i = 0; i < kh; ++i)
      for (int j = 0; j < kw; ++j) {
        const int64_t r = y + i, q = x + j;
        if (r >= 0 && r < H && q >= 0 && q < W) sum += in[base + r * W + q];
      }
    out[l] = sum / area;
  });
}

template <typename T>
void cpu_max_pool2d_backward_templates_impl_naive(PoolDescriptor* d, Tensor* argmax_cols, Tensor* argmax_rows) {
  const T* dy = data_of<T>(d->output_grad);
  T* dx = data_of<T>(d->input_grad);
  const int64_t* rows = data_of<int64_t>(argmax_rows);
  const int64_t* cols = data_of<int64_t>(argmax_cols);
  const int64_t H = d->_input_rows, W = d->_input_cols;
  for_each_window(d, d->_input_num, [=](int64_t l, int64_t base, int64_t, int64_t) {
    const int64_t r = rows[l], q = cols[l];
    // Adds, because overlapping windows may share a winner. base stays within the thread's own
    // sample, so no two threads update the same cell. The bounds test also drops the -1 entries.
    if (r >= 0 && q >= 0 && q < W && r < H) dx[base + r * W + q] += dy[l];
  });
}

template <typename T>
void cpu_avg_pool2d_backward_templates_impl_naive(PoolDescriptor* d) {
  const T* dy = data_of<T>(d->output_grad);
  T* dx = data_of<T>(d->input_grad);
  const int64_t H = d->_input_rows, W = d->_input_cols;
  const int kh = d->_kernal_rows, kw = d->_kernal_cols;
  const T area = static_cast<T>(kh * kw);
  for_each_window(d, d->_input_num, [=](int64_t l, int64_t base, int64_t y, int64_t x) {
    for (int i = 0; i < kh; ++i)
      for (int j = 0; j < kw; ++j) {
        const int64_t r = y + i, q = x + j;
        // Mirrors the forward divisor: an output gradient of 4 over a 2 x 2 window gives 1 to each
        // inside cell, and shares falling on padding are lost.
        if (r >= 0 && r < H && q >= 0 && q < W) dx[base + r * W + q] += dy[l] / area;
      }
  });
}

}  // namespace

void cpu_max_pool2d_forward_templates(PoolDescriptor* d) {
  dispatch_pool_dtype(d->input->dtype,
                      [&](auto tag) { cpu_max_pool2d_templates_impl_naive<typename decltype(tag)::type>(d); });
}

void cpu_avg_pool2d_forward_templates(PoolDescriptor* d) {
  dispatch_pool_dtype(d->input->dtype,
                      [&](auto tag) { cpu_avg_pool2d_forward_templates_impl_naive<typename decltype(tag)::type>(d); });
}

void cpu_max_pool2d_backward_templates(PoolDescriptor* d, Tensor* argmax_cols, Tensor* argmax_rows) {
  // The type still comes from the record's input, so that tensor has to be set for the backward
  // pass too.
  dispatch_pool_dtype(d->input->dtype, [&](auto tag) {
    cpu_max_pool2d_backward_templates_impl_naive<typename decltype(tag)::type>(d, argmax_cols, argmax_rows);
  });
}

void cpu_avg_pool2d_backward_templates(PoolDescriptor* d) {
  dispatch_pool_dtype(d->input->dtype,
                      [&](auto tag) { cpu_avg_pool2d_backward_templates_impl_naive<typename decltype(tag)::type>(d); });
}
