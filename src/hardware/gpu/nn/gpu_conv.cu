// GPU 2-D convolution and transposed convolution: every sample is unfolded
// (im2col) or folded (col2im) through the descriptor's workspace and
// multiplied with the weight on cuBLAS, group by group.
#include <vector>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_tensor.h"
#include "hardware/gpu/nn/gpu_conv_columns.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

constexpr CBLAS_TRANSPOSE N_ = CblasNoTrans;
constexpr CBLAS_TRANSPOSE T_ = CblasTrans;

template <typename T>
T* data(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// Runs f(type_tag<T>{}) for the float and complex element types of `code`.
template <typename F>
void on_conv_dtype(int64_t code, F&& f) {
  kelto::dispatch_floating_dtype(code, f);
}

// The window geometry of a descriptor, shared by its im2col and col2im calls.
struct Window {
  int kernel_rows, kernel_cols, pad_rows, pad_cols, stride_rows, stride_cols, dilation_rows, dilation_cols;
};

template <typename D>
Window window_of(const D* d) {
  return {d->_kernal_rows,  d->_kernal_cols,  d->pads[0],          d->pads[2],
          d->_rows_strides, d->_cols_strides, d->dilation_rate[0], d->dilation_rate[1]};
}

template <typename T>
void unfold(const Window& w, const T* image, int channels, int height, int width, T* columns) {
  gpu_im2col_impl<T>(image, channels, height, width, w.kernel_rows, w.kernel_cols, w.pad_rows, w.pad_cols,
                     w.stride_rows, w.stride_cols, w.dilation_rows, w.dilation_cols, columns);
}

template <typename T>
void fold(const Window& w, const T* columns, int channels, int height, int width, T* image) {
  gpu_col2im_impl<T>(columns, channels, height, width, w.kernel_rows, w.kernel_cols, w.pad_rows, w.pad_cols,
                     w.stride_rows, w.stride_cols, w.dilation_rows, w.dilation_cols, image);
}

template <typename T>
void product(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int M, int N, int K, const T* A, const T* B, int beta, T* C,
             int gpu) {
  kelto_gpu_gemm_templates_impl<T>(ta, tb, M, N, K, T(1), A, B, T(beta), C, gpu);
}

// Gives a tensor its saved shape back when the scope ends, also on an error.
class ShapeRestorer {
 public:
  ShapeRestorer(Tensor* t, const std::vector<int64_t>& view) : t_(t), shape_(t->shape) { t->reshape_(view); }
  ~ShapeRestorer() { t_->reshape_(shape_); }
  ShapeRestorer(const ShapeRestorer&) = delete;
  ShapeRestorer& operator=(const ShapeRestorer&) = delete;

 private:
  Tensor* t_;
  std::vector<int64_t> shape_;
};

// The sizes of one ordinary convolution.
struct ConvSizes {
  int G, input_sample, output_sample, M, K, P, weight_group, column_group, output_group;
};

ConvSizes conv_sizes(const ConvolDescriptor* d) {
  const int G = d->groups;
  const int output_sample = static_cast<int>(d->_output_rows * d->_output_channels * d->_output_cols);
  return {
      G,
      static_cast<int>(d->_input_cols * d->_input_rows * d->_kernal_channels),
      output_sample,
      static_cast<int>(d->_output_channels / G),
      d->_kernal_rows * d->_kernal_cols * d->_kernal_channels / G,
      static_cast<int>(d->_output_rows * d->_output_cols),
      static_cast<int>(d->_output_channels * d->_kernal_cols * d->_kernal_rows * d->_kernal_channels / G / G),
      static_cast<int>(d->_output_rows * d->_output_cols * d->_kernal_cols * d->_kernal_rows * d->_kernal_channels / G),
      output_sample / G};
}

// The sizes of one transposed convolution.
struct ConvTSizes {
  int G, Q, input_sample, input_group, output_sample, R, Cg, column_group, weight_group;
};

ConvTSizes convt_sizes(const ConvolDescriptorT2D* d) {
  const int G = d->groups;
  const int Q = static_cast<int>(d->_input_rows * d->_input_cols);
  const int input_sample = static_cast<int>(Q * d->_input_channel);
  const int kk = d->_kernal_rows * d->_kernal_cols;
  return {G,
          Q,
          input_sample,
          input_sample / G,
          static_cast<int>(d->_output_channels * d->_output_cols * d->_output_rows),
          d->_kernal_nums * kk / G,
          static_cast<int>(d->_input_channel / G),
          static_cast<int>(Q * kk * d->_output_channels / G),
          static_cast<int>(static_cast<int64_t>(d->_kernal_cols) * d->_input_channel * d->_kernal_rows *
                           d->_output_channels / G / G)};
}

}  // namespace

namespace {

// For every sample n, unfolds the input sample into the workspace and calls
// body(tag, n, columns), typed by the input.
template <typename Body>
void for_each_unfolded_sample(ConvolDescriptor* d, const ConvSizes& s, Body body) {
  const Window w = window_of(d);
  on_conv_dtype(d->input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* columns = data<T>(d->gpu_workspace);
    for (int64_t n = 0; n < d->_input_num; ++n) {
      unfold(w, data<T>(d->input) + n * s.input_sample, static_cast<int>(d->_input_channel),
             static_cast<int>(d->_input_rows), static_cast<int>(d->_input_cols), columns);
      body(tag, n, columns);
    }
  });
}

}  // namespace

void gpu_conv2D_forward_templates(ConvolDescriptor* d) {
  cudaSetDevice(d->input->gpu_index);
  const ConvSizes s = conv_sizes(d);
  const int gpu = d->input->gpu_index;
  {
    // The weight is read as the [C_out, K] matrix; its shape comes back on every path.
    ShapeRestorer weight_view(d->weight, {d->_output_channels, static_cast<int64_t>(s.K)});
    for_each_unfolded_sample(d, s, [&](auto tag, int64_t n, auto* columns) {
      using T = typename decltype(tag)::type;
      for (int g = 0; g < s.G; ++g) {
        product<T>(N_, N_, s.M, s.P, s.K, data<T>(d->weight) + g * s.weight_group, columns + g * s.column_group, 0,
                   data<T>(d->output) + n * s.output_sample + g * s.output_group, gpu);
      }
    });
  }
  if (d->use_bias && d->bias != nullptr) {
    gpu_add_bias(d->output, d->bias, d->_input_num, d->_output_rows, d->_output_cols, d->_kernal_nums);
  }
}

void gpu_conv2D_weight_grad_templates(ConvolDescriptor* d) {
  cudaSetDevice(d->input->gpu_index);
  const ConvSizes s = conv_sizes(d);
  const int gpu = d->input->gpu_index;
  // Viewed as [C_out, K] for the products.
  ShapeRestorer grad_view(d->weight_grad, {d->_output_channels, static_cast<int64_t>(s.K)});
  for_each_unfolded_sample(d, s, [&](auto tag, int64_t n, auto* columns) {
    using T = typename decltype(tag)::type;
    for (int g = 0; g < s.G; ++g) {
      product<T>(N_, T_, s.M, s.K, s.P, data<T>(d->output_grad) + n * s.output_sample + g * s.output_group,
                 columns + g * s.column_group, 1, data<T>(d->weight_grad) + g * s.weight_group, gpu);
    }
  });
}

void gpu_conv2d_x_grad_templates(ConvolDescriptor* d) {
  cudaSetDevice(d->output_grad->gpu_index);
  const ConvSizes s = conv_sizes(d);
  const Window w = window_of(d);
  const int gpu = d->output_grad->gpu_index;
  on_conv_dtype(d->gpu_workspace->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* columns = data<T>(d->gpu_workspace);
    for (int64_t n = 0; n < d->_input_num; ++n) {
      for (int g = 0; g < s.G; ++g) {
        product<T>(T_, N_, s.K, s.P, s.M, data<T>(d->weight) + g * s.weight_group,
                   data<T>(d->output_grad) + n * s.output_sample + g * s.output_group, 0, columns + g * s.column_group,
                   gpu);
      }
      fold(w, columns, static_cast<int>(d->_input_channel), static_cast<int>(d->_input_rows),
           static_cast<int>(d->_input_cols), data<T>(d->input_grad) + n * s.input_sample);
    }
  });
}

void gpu_conv2D_bias_grad_templates(ConvolDescriptor* d) {
  if (!d->use_bias) return;
  cudaSetDevice(d->input->gpu_index);
  gpu_bias_grad(d->output_grad, d->bias_grad, d->_input_num, d->_output_rows, d->_output_cols, d->_kernal_nums);
}

void gpu_convt2d_forward_templates(ConvolDescriptorT2D* d) {
  cudaSetDevice(d->input->gpu_index);
  const ConvTSizes s = convt_sizes(d);
  const Window w = window_of(d);
  const int gpu = d->input->gpu_index;
  on_conv_dtype(d->gpu_workspace->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* columns = data<T>(d->gpu_workspace);
    for (int64_t n = 0; n < d->_input_num; ++n) {
      for (int g = 0; g < s.G; ++g) {
        product<T>(T_, N_, s.R, s.Q, s.Cg, data<T>(d->weight) + g * s.weight_group,
                   data<T>(d->input) + n * s.input_sample + g * s.input_group, 0, columns + g * s.column_group, gpu);
      }
      fold(w, columns, static_cast<int>(d->_output_channels), static_cast<int>(d->_output_rows),
           static_cast<int>(d->_output_cols), data<T>(d->output) + n * s.output_sample);
    }
  });
  if (d->use_bias && d->bias != nullptr) {
    gpu_add_bias(d->output, d->bias, d->_input_num, d->_output_rows, d->_output_cols, d->_kernal_nums);
  }
}

namespace {

// For every sample n, unfolds the output gradient sample into the workspace
// and calls body(tag, n, columns), typed by the workspace.
template <typename Body>
void for_each_unfolded_output_grad(ConvolDescriptorT2D* d, const ConvTSizes& s, Body body) {
  const Window w = window_of(d);
  on_conv_dtype(d->gpu_workspace->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* columns = data<T>(d->gpu_workspace);
    for (int64_t n = 0; n < d->_input_num; ++n) {
      unfold(w, data<T>(d->output_grad) + n * s.output_sample, static_cast<int>(d->_output_channels),
             static_cast<int>(d->_output_rows), static_cast<int>(d->_output_cols), columns);
      body(tag, n, columns);
    }
  });
}

void single_convt2d_grad_w_impl(ConvolDescriptorT2D* d) {
  const ConvTSizes s = convt_sizes(d);
  const int gpu = d->input->gpu_index;
  for_each_unfolded_output_grad(d, s, [&](auto tag, int64_t n, auto* columns) {
    using T = typename decltype(tag)::type;
    for (int g = 0; g < s.G; ++g) {
      product<T>(N_, T_, s.Cg, s.R, s.Q, data<T>(d->input) + n * s.input_sample + g * s.input_group,
                 columns + g * s.column_group, 1, data<T>(d->weight_grad) + g * s.weight_group, gpu);
    }
  });
}

void single_convt2d_grad_x_impl(ConvolDescriptorT2D* d) {
  const ConvTSizes s = convt_sizes(d);
  const int gpu = d->input->gpu_index;
  for_each_unfolded_output_grad(d, s, [&](auto tag, int64_t n, auto* columns) {
    using T = typename decltype(tag)::type;
    for (int g = 0; g < s.G; ++g) {
      product<T>(N_, N_, s.Cg, s.Q, s.R, data<T>(d->weight) + g * s.weight_group, columns + g * s.column_group, 1,
                 data<T>(d->input_grad) + n * s.input_sample + g * s.input_group, gpu);
    }
  });
}

}  // namespace

void gpu_convt2d_weight_grad_templates(ConvolDescriptorT2D* d) {
  cudaSetDevice(d->input->gpu_index);
  single_convt2d_grad_w_impl(d);
}

void gpu_convt2d_x_grad_templates(ConvolDescriptorT2D* d) {
  cudaSetDevice(d->input->gpu_index);
  single_convt2d_grad_x_impl(d);
}

void gpu_convt2d_bias_grad_templates(ConvolDescriptorT2D* d) {
  if (!d->use_bias) return;
  cudaSetDevice(d->input->gpu_index);
  gpu_bias_grad(d->output_grad, d->bias_grad, d->_input_num, d->_output_rows, d->_output_cols, d->_kernal_nums);
  check_cuda(cudaDeviceSynchronize(), "gpu_deltabias");
}
