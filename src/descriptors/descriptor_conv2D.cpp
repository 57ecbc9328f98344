/*
 * Turns the settings of a 2-D convolution plus an actual input into extents, pads and scratch
 * memory. The constructor checks and stores the settings. build_geometry then compares weight and
 * input with them, derives the output plane and equal pads per axis, and keeps a workspace on the
 * side where the input lives; build_dynamic_templates adds the output tensor. A build may be
 * repeated on the same object, and pads_expanded records whether pads already holds the four-value
 * form. enable_distributed reads the recorded input and extents, so it has to follow a build.
 */
#include "descriptors/descriptor_conv2D.h"

#include <algorithm>
#include <cmath>

#include "descriptors/descriptor_geometry.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/convert.h"
#include "utils/error.h"

namespace {

// Two spellings of one mode: the size and pad formulas below treat "zeros" exactly like "same" and
// "none" like "valid".
bool is_same_text(const std::string& p) { return p == "same" || p == "zeros"; }
bool is_valid_text(const std::string& p) { return p == "valid" || p == "none"; }

// The simple mode of one axis of a compound text ("same,none": rows same).
std::string axis_mode(const std::string& padding, bool row_axis) {
  if (padding == "same,none") return row_axis ? "same" : "none";
  if (padding == "none,same") return row_axis ? "none" : "same";
  return padding;
}

}  // namespace

ConvolDescriptor::ConvolDescriptor(int filters_in, const std::vector<int>& kernel_size_in,
                                   const std::vector<int>& strides_in, std::string padding_in,
                                   const std::vector<int>& pads_in, int groups_in,
                                   const std::vector<int>& dilation_rate_in, bool use_bias_in, int mem_level_in) {
  if (kernel_size_in.size() != 2) kelto::ErrorMsg("Kernels must have 2 dimensions", KELTO_HERE);
  if (strides_in.size() != 2) kelto::ErrorMsg("Strides must have 2 dimensions", KELTO_HERE);
  filters = filters_in;
  kernel_size = kernel_size_in;
  strides = strides_in;
  padding = padding_in;
  pads = pads_in;
  groups = groups_in;
  dilation_rate = dilation_rate_in;
  use_bias = use_bias_in;
  mem_level = mem_level_in;
  kernel_shape = kernel_size;
  // The filter count goes in front: 32 filters with a {3, 5} kernel give {32, 3, 5}.
  kernel_shape.insert(kernel_shape.begin(), filters);
  kernel_strides = strides;
  // Compound texts and "custom" are accepted here, but the text form of compute_output knows
  // neither; build_geometry splits the first by axis and sends the second to the overload with
  // pads.
  static const char* const known[] = {"custom", "same", "none", "valid", "zeros", "same,none", "none,same"};
  if (std::find(std::begin(known), std::end(known), padding) == std::end(known))
    kelto::ErrorMsg("Incorrect padding type (" + padding + ")", KELTO_HERE);
}

ConvolDescriptor::~ConvolDescriptor() {
  if (device == kelto::kHostDeviceCode || is_dynamic) {
    delete cpu_workspace;
    cpu_workspace = nullptr;
  }
  if (kelto::is_gpu_kind_code(device)) {
    delete gpu_workspace;
    gpu_workspace = nullptr;
    // This is an alias of gpu_workspace, so it is cleared and not deleted a second time.
    gpu_col_buffer = nullptr;
  }
}

int ConvolDescriptor::compute_output(const std::string& padding_text, int in, int kernel, int stride, int dilation) {
  const float fin = static_cast<float>(in), fstride = static_cast<float>(stride);
  // Kernel and dilation play no part in this mode: 7 rows at stride 2 give ceil(3.5) = 4.
  if (is_same_text(padding_text)) return kelto::trunc_to_i32(std::ceil(fin / fstride));
  if (is_valid_text(padding_text)) {
    // The span is what the dilated kernel covers beyond its first element. Input 7, kernel 3,
    // stride 2 and dilation 1 give a span of 2 and ceil(5 / 2) = 3.
    const float span = (static_cast<float>(kernel) - 1.0f) * static_cast<float>(dilation);
    return kelto::trunc_to_i32(std::ceil((fin - span) / fstride));
  }
  kelto::ErrorMsg("Incorrect padding type", KELTO_HERE);
}

int ConvolDescriptor::compute_output(std::vector<int> pads_in, int in, int kernel, int stride, int dilation) {
  if (pads_in.size() < 2 || stride == 0) kelto::ErrorMsg("compute_output needs two pads and a non-zero stride");
  // Integer division drops a last partial step. Input 7, pads 1 and 1, kernel 3, dilation 2 and
  // stride 2 give (9 - 5) / 2 + 1 = 3.
  return (in + pads_in[0] + pads_in[1] - (dilation * (kernel - 1) + 1)) / stride + 1;
}

std::vector<int> ConvolDescriptor::compute_padding(int out, int in, int kernel, int stride, std::string padding_text,
                                                   bool row_axis, int dilation) {
  const std::string mode = axis_mode(padding_text, row_axis);
  if (is_same_text(mode)) {
    // The total is what the last kernel position needs beyond the input. Input 7, output 4, kernel
    // 3 and stride 2 give 2, split into {1, 1}; input 8 gives 1, split into {1, 0} with the larger
    // part first. The floor of 0 covers strides that skip past the kernel.
    const int total = std::max(0, (out - 1) * stride + dilation * (kernel - 1) + 1 - in);
    return {total - total / 2, total / 2};
  }
  if (is_valid_text(mode)) return {0, 0};
  kelto::ErrorMsg("Incorrect padding type", KELTO_HERE);
}

// Returns the largest input that yields the given output, since the forward direction rounds up.
// For "valid", output 3, stride 2 and kernel 3 give 8, although an input of 7 also produces 3.
int ConvolDescriptor::compute_input(const std::string& padding_text, int out, int kernel, int stride, int dilation) {
  if (is_same_text(padding_text)) return out * stride;
  if (is_valid_text(padding_text)) return out * stride + dilation * (kernel - 1);
  kelto::ErrorMsg("Incorrect padding type", KELTO_HERE);
}

void ConvolDescriptor::build_dynamic_templates(Tensor* w, Tensor* b, Tensor* x) {
  // The geometry comes first because the output tensor is shaped from the extents it sets.
  build_geometry(w, b, x);
  output = kelto::descriptors::new_tensor_like({_input_num, _output_channels, _output_rows, _output_cols}, x);
}

void ConvolDescriptor::build_geometry(Tensor* w, Tensor* b, Tensor* x) {
  // The destructor reads these two fields to decide which workspace to delete, so they are set
  // ahead of the checks that can fail.
  is_dynamic = true;
  device = x->device;
  if (!(x->isFloatingType() || x->isComplexType()))
    kelto::ErrorMsg("Only Float or Complex type input is valid for Conv().");
  if (!kelto::sameDtype(w, x))
    kelto::ErrorMsg("Parameters and input should have same data type. Got input: " + std::to_string(x->dtype) +
                    " w: " + std::to_string(w->dtype));
  if (x->ndim != 4) kelto::ErrorMsg("Tensors should be 4D for Conv2D, should be 3D for Conv1D.", KELTO_HERE);

  // The kernels index the input, weight and workspace by these numbers alone.
  kelto::descriptors::check_conv_geometry(
      *this, *w, x->shape[1],
      [&](int64_t channels) {
        // Each filter sees one group's channels: 64 filters over 32 channels in 2 groups need a
        // weight of {64, 16, rows, columns}.
        return std::vector<int64_t>{filters, channels / groups, kernel_size[0], kernel_size[1]};
      },
      "Conv2D", "[filters, channels / groups, kernel rows, kernel columns]");
  kelto::descriptors::record_conv_input(*this, x);
  _output_channels = filters;

  const int in_rows = static_cast<int>(_input_rows), in_cols = static_cast<int>(_input_cols);
  if (padding == "custom") {
    // The flag tells custom_pads whether pads is still the caller's form or the record of an
    // earlier build. Either way one pad per axis comes back, so {1, 2} is stored below as {1, 1,
    // 2, 2}.
    const std::vector<int> two = kelto::descriptors::custom_pads(pads, pads_expanded, "Conv2D");
    _output_rows = compute_output(std::vector<int>{two[0], two[0]}, in_rows, _kernal_rows, _rows_strides,
                                  dilation_rate[0]);
    _output_cols = compute_output(std::vector<int>{two[1], two[1]}, in_cols, _kernal_cols, _cols_strides,
                                  dilation_rate[1]);
    pads = {two[0], two[0], two[1], two[1]};
    // Marked at once, so a build that fails below leaves a record the next
    // build reads correctly.
    pads_expanded = true;
  } else {
    _output_rows = compute_output(axis_mode(padding, true), in_rows, _kernal_rows, _rows_strides, dilation_rate[0]);
    _output_cols = compute_output(axis_mode(padding, false), in_cols, _kernal_cols, _cols_strides, dilation_rate[1]);
    const std::vector<int> row = compute_padding(static_cast<int>(_output_rows), in_rows, _kernal_rows, _rows_strides,
                                                 padding, true, dilation_rate[0]);
    const std::vector<int> col = compute_padding(static_cast<int>(_output_cols), in_cols, _kernal_cols, _cols_strides,
                                                 padding, false, dilation_rate[1]);
    // Text modes overwrite pads on each build, so a new input size does not inherit the old pads.
    pads = {row[0], row[1], col[0], col[1]};
  }
  // Custom pads pass by construction, as each value is stored twice. "same" can fail: 8 rows with
  // kernel 3 and stride 2 give {1, 0}.
  if (pads[0] != pads[1] || pads[2] != pads[3])
    kelto::ErrorMsg("Not Support asymmetric padding.Please set equal padding scalar for Conv2D");
  kelto::descriptors::check_output_extents(_output_rows, _output_cols, KELTO_HERE);

  pads_expanded = true;
  weight = w;
  bias = b;

  if (x->isCPU()) {
    // One slot for each pair of output position and kernel element, with no batch factor. A 4 by 4
    // output with a 3 by 3 kernel over 16 channels takes 16 * 144 = 2304 values.
    const int64_t size = _output_rows * _output_cols * _kernal_rows * _kernal_cols * static_cast<int64_t>(_kernal_channels);
    kelto::descriptors::keep_workspace(cpu_workspace, {size}, w);
  } else if (x->isGPU()) {
    // The same amount laid out as a matrix, one row per kernel element and one column per output
    // position: 144 by 16 in that example.
    const int64_t rows = static_cast<int64_t>(_kernal_channels) * _kernal_rows * _kernal_cols;
    kelto::descriptors::keep_workspace(gpu_workspace, {rows, _output_rows * _output_cols}, x);
    gpu_col_buffer = gpu_workspace;
  }
}

void ConvolDescriptor::enable_distributed() {
  // The input is recorded by build_geometry, and the new tensors follow it as their model.
  if (input == nullptr) kelto::ErrorMsg("enable_distributed() needs a built descriptor: build it with an input first");
  acc_weight_grad = kelto::descriptors::new_tensor_like({_kernal_nums, _kernal_channels, _kernal_rows, _kernal_cols}, input);
  // Both gradient tensors start from zero, so the first contribution can be added like later ones.
  acc_weight_grad->fill_with_dtypes_(0);
  acc_bias_grad = kelto::descriptors::new_tensor_like({_kernal_nums}, input);
  acc_bias_grad->fill_with_dtypes_(0);
}
