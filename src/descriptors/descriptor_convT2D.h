#pragma once
// Geometry record of one 2-D transposed convolution over NCHW tensors. The
// owning layer rebuilds it for every input; the kernels read geometry and
// tensors from it.
#include <cstdint>
#include <string>
#include <vector>

class Tensor;

class ConvolDescriptorT2D {
 public:
  ConvolDescriptorT2D() = default;
  ConvolDescriptorT2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                      std::string padding, const std::vector<int>& pads, int groups,
                      const std::vector<int>& dilation_rate, bool use_bias, int mem_level);
  ~ConvolDescriptorT2D();
  ConvolDescriptorT2D(const ConvolDescriptorT2D&) = delete;
  ConvolDescriptorT2D& operator=(const ConvolDescriptorT2D&) = delete;

  // Derives extents and pads from x, records the three tensors and keeps the
  // workspace of x's device: all a backward of the call on x needs.
  void build_geometry(Tensor* w, Tensor* b, Tensor* x);
  // build_geometry and a new output, which the forward hands to its caller.
  void build_dynamic_templates(Tensor* w, Tensor* b, Tensor* x);
  void enable_distributed();
  void build(Tensor*) {}
  void build_dynamic(Tensor*, Tensor*, Tensor*) {}
  void resize(int) {}
  // The one-line description of the geometry, handed to the debug channel.
  void debuginfo() const;
  std::string geometry_text() const;

  static int _compute_output(const std::string& padding, int in, int kernel, int stride, int dilation);
  static int _compute_output(std::vector<int> pads, int in, int kernel, int stride, int dilation);
  static std::vector<int> _compute_padding(int out, int in, int kernel, int stride, std::string padding, bool row_axis);

  std::vector<int> kernel_shape;
  std::vector<int> kernel_strides;
  std::vector<int> pads;
  bool pads_expanded = false;
  int32_t _kernal_nums = 0;
  int32_t _kernal_rows = 0;
  int32_t _kernal_cols = 0;
  int32_t _kernal_channels = 0;
  int32_t _rows_strides = 0;
  int32_t _cols_strides = 0;
  int64_t _input_num = 0;
  int64_t _input_rows = 0;
  int64_t _input_cols = 0;
  int64_t _input_channel = 0;
  int64_t _output_rows = 0;
  int64_t _output_cols = 0;
  int64_t _output_channels = 0;
  int32_t groups = 0;
  std::vector<int> dilation_rate;
  int32_t filters = 0;
  std::vector<int> kernel_size;
  std::vector<int> strides;
  std::string padding;
  bool use_bias = false;
  int32_t mem_level = 0;
  Tensor* input = nullptr;
  Tensor* input_grad = nullptr;
  Tensor* weight = nullptr;
  Tensor* bias = nullptr;
  Tensor* weight_grad = nullptr;
  Tensor* bias_grad = nullptr;
  Tensor* acc_weight_grad = nullptr;
  Tensor* acc_bias_grad = nullptr;
  Tensor* output_grad = nullptr;
  Tensor* output = nullptr;
  Tensor* cpu_workspace = nullptr;
  Tensor* gpu_col_buffer = nullptr;
  Tensor* gpu_workspace = nullptr;
};
