/*
 * Works out the geometry of a transposed 2-D convolution, where the output plane is derived by
 * spreading the input and not by sliding over it. After the tensor checks, build_geometry finds
 * output extents and pads, then confirms that the extents lead back to the input plane, and only
 * after that stores weight and bias and keeps a workspace. The static helpers report an unusable
 * padding text through special return values, so the caller has to test the text or the extents.
 * Workspaces are sized by input positions, and the output tensor is made last.
 */
#include "descriptors/descriptor_convT2D.h"

#include <algorithm>

#include "descriptors/descriptor_geometry.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

// The padding text is stored unchecked. An unknown one shows up during a build, where its extents
// come out as -1 and go to check_output_extents.
ConvolDescriptorT2D::ConvolDescriptorT2D(int filters_in, const std::vector<int>& kernel_size_in,
                                         const std::vector<int>& strides_in, std::string padding_in,
                                         const std::vector<int>& pads_in, int groups_in,
                                         const std::vector<int>& dilation_rate_in, bool use_bias_in,
                                         int mem_level_in) {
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
  kernel_shape.insert(kernel_shape.begin(), filters);
  kernel_strides = strides;
}

ConvolDescriptorT2D::~ConvolDescriptorT2D() {
  // Both workspaces can be deleted whatever the device, since deleting a null pointer does
  // nothing. gpu_col_buffer shares the GPU workspace and is therefore only cleared.
  delete cpu_workspace;
  cpu_workspace = nullptr;
  delete gpu_workspace;
  gpu_workspace = nullptr;
  gpu_col_buffer = nullptr;
}

int ConvolDescriptorT2D::_compute_output(const std::string& padding_text, int in, int kernel, int stride,
                                         int dilation) {
  // Input 4 at stride 2 gives 8, whatever the kernel.
  if (padding_text == "same") return in * stride;
  // Input 4, kernel 3, stride 2 and dilation 1 give 8 + 1 = 9, which is three steps of 2 plus one
  // full kernel.
  if (padding_text == "valid") return in * stride + (kernel - stride) * dilation;
  // A placeholder: explicit pads are handled by the overload that takes them.
  if (padding_text == "custom") return 0;
  return -1;
}

int ConvolDescriptorT2D::_compute_output(std::vector<int> pads_in, int in, int kernel, int stride, int dilation) {
  if (pads_in.size() < 2) kelto::ErrorMsg("_compute_output needs two pads");
  // The full spread less the pads cut from both ends. Input 4, kernel 3, stride 2, dilation 1 and
  // pads 1 and 1 give 2 + 6 + 1 - 2 = 7.
  return (kernel - 1) * dilation + stride * (in - 1) + 1 - pads_in[0] - pads_in[1];
}

std::vector<int> ConvolDescriptorT2D::_compute_padding(int out, int in, int kernel, int stride,
                                                       std::string padding_text, bool) {
  if (padding_text == "same") {
    // The excess of the full spread over the wanted output is cut away. Input 4, stride 2 and
    // output 8 give {1, 1} for kernel 4, but {1, 0} for kernel 3, which build_geometry rejects as
    // uneven.
    const int total = std::max(0, (in - 1) * stride + kernel - out);
    return {total - total / 2, total / 2};
  }
  if (padding_text == "valid") return {0, 0};
  // One element instead of two marks an unknown text, so a caller must not read a second pad from
  // it.
  return {-1};
}

void ConvolDescriptorT2D::build_dynamic_templates(Tensor* w, Tensor* b, Tensor* x) {
  build_geometry(w, b, x);
  output = kelto::descriptors::new_tensor_like({_input_num, _output_channels, _output_rows, _output_cols}, x);
}

void ConvolDescriptorT2D::build_geometry(Tensor* w, Tensor* b, Tensor* x) {
  if (!(x->isFloatingType() || x->isComplexType()))
    kelto::ErrorMsg("Only Float or Complex type input is valid for ConvT2D().");
  if (!kelto::sameDtype(w, x))
    kelto::ErrorMsg("Parameters and input should have same data type. Got input: " + std::to_string(x->dtype) +
                    " w: " + std::to_string(w->dtype));
  if (x->ndim != 4) kelto::ErrorMsg("Tensors should be 4D for Conv2D, should be 3D for Conv1D.", KELTO_HERE);

  kelto::descriptors::check_conv_geometry(
      *this, *w, x->shape[1],
      [&](int64_t channels) {
        // The first two axes are swapped compared with ConvolDescriptor, with input channels in
        // front: 32 channels, 64 filters and 2 groups need {32, 32, rows, columns}.
        return std::vector<int64_t>{channels, filters / groups, kernel_size[0], kernel_size[1]};
      },
      "ConvT2D", "[channels, filters / groups, kernel rows, kernel columns]");
  kelto::descriptors::record_conv_input(*this, x);
  _output_channels = _kernal_nums;

  const int in_rows = static_cast<int>(_input_rows), in_cols = static_cast<int>(_input_cols);
  if (padding == "custom") {
    // A repeated build finds four values in pads, and the flag lets custom_pads read them as such
    // and not as fresh settings.
    const std::vector<int> two = kelto::descriptors::custom_pads(pads, pads_expanded, "ConvT2D");
    _output_rows = _compute_output(std::vector<int>{two[0], two[0]}, in_rows, _kernal_rows, _rows_strides,
                                   dilation_rate[0]);
    _output_cols = _compute_output(std::vector<int>{two[1], two[1]}, in_cols, _kernal_cols, _cols_strides,
                                   dilation_rate[1]);
    pads = {two[0], two[0], two[1], two[1]};
    // Marked at once, so a build that fails below leaves a record the next
    // build reads correctly.
    pads_expanded = true;
  } else {
    // Text modes are sized with dilation 1 here, while the check against the input plane further
    // down uses the real dilation.
    _output_rows = _compute_output(padding, in_rows, _kernal_rows, _rows_strides, 1);
    _output_cols = _compute_output(padding, in_cols, _kernal_cols, _cols_strides, 1);
    // Keeps the single-element result of _compute_padding away from the reads of row[1] and
    // col[1].
    if (padding == "same" || padding == "valid") {
      const std::vector<int> row =
          _compute_padding(static_cast<int>(_output_rows), in_rows, _kernal_rows, _rows_strides, padding, true);
      const std::vector<int> col =
          _compute_padding(static_cast<int>(_output_cols), in_cols, _kernal_cols, _cols_strides, padding, false);
      pads = {row[0], row[1], col[0], col[1]};
    }
  }
  // For another text pads was not filled by this build and may hold fewer than four values, so it
  // is not indexed.
  if (padding == "custom" || padding == "same" || padding == "valid") {
    if (pads[0] != pads[1] || pads[2] != pads[3])
      kelto::ErrorMsg("Not Support asymmetric padding.Please set equal padding value for ConvT2D");
  }
  // Runs before the extents are mapped back. With 4 input rows, stride 2, kernel 4 and "same", the
  // output has 8 rows and pads of 1, and the build goes on only if unfold_extent turns 8 into 4
  // again.
  kelto::descriptors::check_output_extents(_output_rows, _output_cols, KELTO_HERE);
  // The fold and unfold recover the input plane from the output extents; a
  // geometry that does not invert exactly would make them step outside it.
  if (kelto::descriptors::unfold_extent(_output_rows, pads[0], _kernal_rows, _rows_strides, dilation_rate[0]) !=
          _input_rows ||
      kelto::descriptors::unfold_extent(_output_cols, pads[2], _kernal_cols, _cols_strides, dilation_rate[1]) !=
          _input_cols)
    kelto::ErrorMsg("ConvT2D output extents do not map back onto the input plane (dilation other than 1 needs "
                    "custom padding)");

  pads_expanded = true;
  weight = w;
  bias = b;
  // Placed after the last geometry field is set, so the text shows the values this build ended
  // with.
  debuginfo();

  if (input->isCPU()) {
    // One slot for each input position, kernel element and output channel, without a batch factor:
    // a 4 by 4 input, a 3 by 3 kernel and 8 output channels take 16 * 9 * 8 = 1152 values.
    const int64_t size = _input_cols * _input_rows * _kernal_rows * _kernal_cols * _output_channels;
    kelto::descriptors::keep_workspace(cpu_workspace, {size}, w);
  } else if (input->isGPU()) {
    // Unlike the host workspace, this one covers the whole batch: two such inputs need 2 * 16 = 32
    // rows.
    const int64_t rows = _input_num * _input_rows * _input_cols;
    // Each row holds a full kernel for every kernel number, so a 3 by 3 kernel with _kernal_nums 8
    // gives 72 columns.
    const int64_t cols = static_cast<int64_t>(_kernal_cols) * _kernal_rows * _kernal_nums;
    kelto::descriptors::keep_workspace(gpu_workspace, {rows, cols}, x);
    gpu_col_buffer = gpu_workspace;
  }
}

std::string ConvolDescriptorT2D::geometry_text() const {
  // A missing entry prints as "-", so the text can be made even when pads or the dilation list is
  // short. Printing pads 0 and 2 is enough after a build with a known padding text, because each
  // pair is equal.
  auto at = [](const std::vector<int>& v, size_t i) { return i < v.size() ? std::to_string(v[i]) : std::string("-"); };
  return "_kernal_nums " + std::to_string(_kernal_nums) + " _kernal_rows " + std::to_string(_kernal_rows) +
         " _kernal_cols " + std::to_string(_kernal_cols) + " _kernal_channels " + std::to_string(_kernal_channels) +
         " _rows_strides " + std::to_string(_rows_strides) + " _cols_strides " + std::to_string(_cols_strides) +
         " _input_num " + std::to_string(_input_num) + " _input_rows " + std::to_string(_input_rows) +
         " _input_cols " + std::to_string(_input_cols) + " _input_channel " + std::to_string(_input_channel) +
         " _output_rows " + std::to_string(_output_rows) + " _output_cols " + std::to_string(_output_cols) +
         " _output_channels " + std::to_string(_output_channels) + " pad rows " + at(pads, 0) + " pad cols " +
         at(pads, 2) + " _dilation_rate rows " + at(dilation_rate, 0) + " _dilation_rate cols " +
         at(dilation_rate, 1) + " _num_groups " + std::to_string(groups) + "\n";
}

void ConvolDescriptorT2D::debuginfo() const { kelto::DebugMsg(geometry_text(), ""); }

void ConvolDescriptorT2D::enable_distributed() {
  // The extents used for the shapes below come from the same build that records the input, so a
  // null input means they are not set yet.
  if (input == nullptr) kelto::ErrorMsg("enable_distributed() needs a built descriptor: build it with an input first");
  acc_weight_grad = kelto::descriptors::new_tensor_like({_kernal_nums, _kernal_channels, _kernal_rows, _kernal_cols}, input);
  acc_weight_grad->fill_with_dtypes_(0);
  // The bias gradient has one value per kernel number and is made whether or not use_bias is set.
  acc_bias_grad = kelto::descriptors::new_tensor_like({_kernal_nums}, input);
  acc_bias_grad->fill_with_dtypes_(0);
}
