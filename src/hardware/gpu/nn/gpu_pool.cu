// GPU 2-D average and max pooling over NCHW tensors, forward and backward.
// The max forward records where each maximum lies; the backward routes the
// gradient there.
#include <limits>

#include "descriptors/descriptor_pool2D.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

__device__ __forceinline__ int imin(int a, int b) { return a < b ? a : b; }
__device__ __forceinline__ int imax(int a, int b) { return a > b ? a : b; }

template <typename T>
__global__ void AveragePool2DForwardNCHWCUDAKernel(int H, int W, int OH, int OW, int KH, int KW, int SH, int SW, int PT,
                                                   int PL, bool, const T* X, T* Y) {
  const int b = static_cast<int>(blockIdx.x);
  const int oh = b % OH, nc = b / OH;
  const T scale = T(1) / static_cast<T>(KH * KW);
  const T* plane = X + nc * H * W;
  for (int ow = static_cast<int>(threadIdx.x); ow < OW; ow += static_cast<int>(blockDim.x)) {
    const int hs = oh * SH - PT, ws = ow * SW - PL;
    T sum = 0;
    for (int h = imax(hs, 0); h < imin(hs + KH, H); ++h)
      for (int w = imax(ws, 0); w < imin(ws + KW, W); ++w) sum = sum + plane[h * W + w];
    Y[nc * OH * OW + oh * OW + ow] = sum * scale;
  }
}

template <typename T>
__global__ void AveragePool2DBackwardNCHWCUDAKernel(int H, int W, int OH, int OW, int KH, int KW, int SH, int SW,
                                                    int PT, int PL, bool, const T* dY, T* dX) {
  const int b = static_cast<int>(blockIdx.x);
  const int h = b % H, nc = b / H;
  const int oh0 = h + PT < KH ? 0 : (h + PT - KH) / SH + 1;
  const int oh1 = imin((h + PT) / SH + 1, OH);
  const T* plane = dY + nc * OH * OW;
  for (int w = static_cast<int>(threadIdx.x); w < W; w += static_cast<int>(blockDim.x)) {
    const int ow0 = w + PL < KW ? 0 : (w + PL - KW) / SW + 1;
    const int ow1 = imin((w + PL) / SW + 1, OW);
    T sum = 0;
    for (int oh = oh0; oh < oh1; ++oh)
      for (int ow = ow0; ow < ow1; ++ow) sum = sum + plane[oh * OW + ow];
    dX[nc * H * W + h * W + w] = sum / static_cast<T>(KH * KW);
  }
}

struct PoolWindow {
  int start_h, end_h, start_w, end_w, nc;
};

__device__ __forceinline__ PoolWindow window_of(int i, int H, int W, int OH, int OW, int KH, int KW, int SH, int SW,
                                                int PT, int PL) {
  const int ow = i % OW, oh = (i / OW) % OH, nc = i / (OW * OH);
  const int hs = oh * SH - PT, ws = ow * SW - PL;
  return {imax(hs, 0), imin(hs + KH, H), imax(ws, 0), imin(ws + KW, W), nc};
}

// The window maximum, and where the descriptor keeps index tensors its row and
// column in the plane (-1 when no element beats the start value).
template <typename T>
__global__ void pool_max_2d_gpu_kernel(int n, const T* X, int, int H, int W, int OH, int OW, int KH, int KW, int SH,
                                       int SW, int PT, int PL, T* Y, int64_t* rows, int64_t* cols) {
  const int step = static_cast<int>(blockDim.x * gridDim.x);
  for (int i = static_cast<int>(kelto::gpu::thread_index()); i < n; i += step) {
    const PoolWindow win = window_of(i, H, W, OH, OW, KH, KW, SH, SW, PT, PL);
    const T* plane = X + win.nc * H * W;
    T m = std::numeric_limits<T>::lowest();
    int64_t row = -1, col = -1;
    for (int h = win.start_h; h < win.end_h; ++h)
      for (int w = win.start_w; w < win.end_w; ++w)
        if (plane[h * W + w] > m) {
          m = plane[h * W + w];
          row = h;
          col = w;
        }
    Y[i] = m;
    if (rows != nullptr) {
      rows[i] = row;
      cols[i] = col;
    }
  }
}

// Routes dY[i] to the recorded position of output i's maximum. One thread
// per plane adds its outputs in order, so overlapping windows accumulate in
// the host's order whatever the scheduling.
template <typename T>
__global__ void unpool_max_2d_gpu_kernel(int planes, const T* dY, const int64_t* cols, const int64_t* rows, int, int H,
                                         int W, int OH, int OW, T* dX) {
  const int nc = static_cast<int>(kelto::gpu::thread_index());
  if (nc >= planes) return;
  T* plane = dX + static_cast<int64_t>(nc) * H * W;
  const int64_t first = static_cast<int64_t>(nc) * OH * OW;
  for (int64_t i = first; i < first + static_cast<int64_t>(OH) * OW; ++i) {
    const int64_t r = rows[i], q = cols[i];
    if (r >= 0 && r < H && q >= 0 && q < W) plane[r * W + q] = plane[r * W + q] + dY[i];
  }
}

template <typename T>
T* data(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

struct Geometry {
  int N, C, H, W, OH, OW, KH, KW, SH, SW, PT, PL;
};

// The pooling kernels index planes and windows in 32 bits: inputs and outputs
// past that are refused.
Geometry geometry_of(const PoolDescriptor* d) {
  const int64_t planes = static_cast<int64_t>(d->_input_num) * d->_input_channel;
  kelto::gpu::require_32_bit_count(planes * d->_input_rows * d->_input_cols);
  kelto::gpu::require_32_bit_count(planes * d->_output_rows * d->_output_cols);
  return {static_cast<int>(d->_input_num),
          static_cast<int>(d->_input_channel),
          static_cast<int>(d->_input_rows),
          static_cast<int>(d->_input_cols),
          static_cast<int>(d->_output_rows),
          static_cast<int>(d->_output_cols),
          d->_kernal_rows,
          d->_kernal_cols,
          d->_rows_strides,
          d->_cols_strides,
          d->pad_top,
          d->pad_left};
}

bool symmetric_pads(const PoolDescriptor* d) { return d->pad_top == d->pad_bottom && d->pad_left == d->pad_right; }

// Average pooling: float for float32, double otherwise; max pooling: double
// for float64, float otherwise.
template <typename F>
void average_dtype(int64_t code, F&& f) {
  if (code == kelto::kFloat32) return f(kelto::type_tag<float>{});
  f(kelto::type_tag<double>{});
}
template <typename F>
void max_dtype(int64_t code, F&& f) {
  if (code == kelto::kFloat64) return f(kelto::type_tag<double>{});
  f(kelto::type_tag<float>{});
}

}  // namespace

void gpu_avg_pool2d_forward_templates(PoolDescriptor* d) {
  cudaSetDevice(d->input->gpu_index);
  const Geometry g = geometry_of(d);
  const unsigned blocks = static_cast<unsigned>(g.C * g.N * g.OH);
  if (blocks == 0) return;
  average_dtype(d->input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::gpu_launch(AveragePool2DForwardNCHWCUDAKernel<T>, dim3(blocks), dim3(1024), g.H, g.W, g.OH, g.OW, g.KH,
                           g.KW, g.SH, g.SW, g.PT, g.PL, true, static_cast<const T*>(d->input->getRawData()),
                           data<T>(d->output));
  });
}

void gpu_avg_pool2d_backward_templates(PoolDescriptor* d, Tensor*, Tensor*) {
  cudaSetDevice(d->input->gpu_index);
  const Geometry g = geometry_of(d);
  const unsigned blocks = static_cast<unsigned>(g.C * g.N * g.H);
  if (blocks == 0) return;
  average_dtype(d->input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::gpu_launch(AveragePool2DBackwardNCHWCUDAKernel<T>, dim3(blocks), dim3(1024), g.H, g.W, g.OH, g.OW, g.KH,
                           g.KW, g.SH, g.SW, g.PT, g.PL, true, static_cast<const T*>(d->output_grad->getRawData()),
                           data<T>(d->input_grad));
  });
}

void gpu_max_pool2d_forward_templates(PoolDescriptor* d) {
  cudaSetDevice(d->input->gpu_index);
  if (!symmetric_pads(d)) return;
  const Geometry g = geometry_of(d);
  const int n = static_cast<int>(d->output->numel);
  int64_t* rows = d->argmax_rows != nullptr ? static_cast<int64_t*>(d->argmax_rows->getRawData()) : nullptr;
  int64_t* cols = d->argmax_cols != nullptr ? static_cast<int64_t*>(d->argmax_cols->getRawData()) : nullptr;
  if (rows == nullptr || cols == nullptr) rows = cols = nullptr;
  max_dtype(d->input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_blocks_of(pool_max_2d_gpu_kernel<T>, n, n, static_cast<const T*>(d->input->getRawData()), g.C,
                                 g.H, g.W, g.OH, g.OW, g.KH, g.KW, g.SH, g.SW, g.PT, g.PL, data<T>(d->output), rows,
                                 cols);
  });
}

// The front end hands over the arg-max positions of the forward (column and
// row tensors, on the GPU): the record's input may by now stand for the
// gradient, so the forward input cannot be scanned again.
void gpu_max_pool2d_backward_templates(PoolDescriptor* d, Tensor* argmax_cols, Tensor* argmax_rows) {
  for (Tensor* index : {argmax_cols, argmax_rows}) {
    if (index == nullptr || index->device != d->output_grad->device || index->numel < d->output_grad->numel)
      kelto::ErrorMsg("max pooling backward needs the forward's arg-max positions on the gradient's GPU");
  }
  cudaSetDevice(d->output_grad->gpu_index);
  if (!symmetric_pads(d)) return;
  const Geometry g = geometry_of(d);
  const int planes = g.N * g.C;
  max_dtype(d->output_grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_blocks_of(unpool_max_2d_gpu_kernel<T>, planes, planes,
                                 static_cast<const T*>(d->output_grad->getRawData()),
                                 static_cast<const int64_t*>(argmax_cols->getRawData()),
                                 static_cast<const int64_t*>(argmax_rows->getRawData()), g.C, g.H, g.W, g.OH, g.OW,
                                 data<T>(d->input_grad));
  });
}
