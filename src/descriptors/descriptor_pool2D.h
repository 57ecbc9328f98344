#pragma once
// Geometry record of one 2-D pooling over NCHW tensors (also serves the 1-D
// pooling layers through an [N, C, L, 1] view). It owns only the two arg-max
// index tensors of max pooling.
#include <cstdint>
#include <string>
#include <vector>

class Tensor;

class PoolDescriptor {
 public:
  PoolDescriptor(const std::vector<int>& kernel_size, const std::vector<int>& strides, const std::vector<int>& pads,
                 int mem_level);
  PoolDescriptor(const std::vector<int>& kernel_size, const std::vector<int>& strides, const std::string& padding,
                 int mem_level);
  ~PoolDescriptor();
  PoolDescriptor(const PoolDescriptor&) = delete;
  PoolDescriptor& operator=(const PoolDescriptor&) = delete;

  void build(Tensor*) {}
  void build_dynamic(Tensor*) {}
  void resize(int batch);
  // Derives the window geometry from x and records it: all a backward of the
  // call on x needs besides the arg-max indices.
  void build_geometry(Tensor* x);
  // build_geometry, a new output for the caller and, for max pooling, index
  // tensors of the output's shape.
  void build_dynamic_templates(Tensor* x);

  static int compute_output(const std::string& padding, int in, int kernel, int stride, int dilation);
  static int compute_output(std::vector<int> pads, int in, int kernel, int stride, int dilation);
  static int compute_output(int pad_before, int pad_after, int in, int kernel, int stride, int dilation);
  static std::vector<int> compute_padding(int out, int in, int kernel, int stride, std::string padding, bool row_axis);

  std::vector<int> kernel_size;
  std::vector<int> strides;
  std::vector<int> pads;
  std::string padding;
  int32_t _kernal_rows = 0;
  int32_t _kernal_cols = 0;
  int32_t _rows_strides = 0;
  int32_t _cols_strides = 0;
  int64_t _input_num = 0;
  int64_t _input_rows = 0;
  int64_t _input_cols = 0;
  int64_t _input_channel = 0;
  int64_t _output_rows = 0;
  int64_t _output_cols = 0;
  int64_t _output_channels = 0;
  int32_t pad_top = 0;
  int32_t pad_bottom = 0;
  int32_t pad_left = 0;
  int32_t pad_right = 0;
  int32_t output_size = 0;
  int32_t mem_level = 0;
  bool pads_expanded = false;
  Tensor* input = nullptr;
  Tensor* input_grad = nullptr;
  Tensor* output_grad = nullptr;
  Tensor* output = nullptr;
  bool with_indices = false;
  Tensor* argmax_cols = nullptr;
  Tensor* argmax_rows = nullptr;

 private:
  // Keeps an index tensor that already matches the new output, else makes a
  // new one filled with -1 (no window maximum recorded).
  void refresh_index_tensor(Tensor*& index);
};
