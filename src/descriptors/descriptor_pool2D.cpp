/*
 * Derives the window geometry of a pooling from its settings and one input, and refuses
 * combinations whose windows would not fill the output exactly. A constructor fixes either
 * explicit pads or a padding mode; build_geometry then computes output extents and pads from it
 * and counts the windows as a cross-check. build_dynamic_templates runs that first and allocates
 * afterwards, so refused geometry allocates nothing. The pads field is both setting and result,
 * with pads_expanded telling which form it holds.
 */
#include "descriptors/descriptor_pool2D.h"

#include <algorithm>
#include <cmath>

#include "descriptors/descriptor_geometry.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/convert.h"
#include "utils/error.h"

namespace {

const char kSourcePath[] = "src/descriptors/descriptor_pool2D";
const char kCtorLocation[] = "PoolDescriptor::PoolDescriptor";

bool is_same_text(const std::string& p) { return p == "same" || p == "zeros"; }
bool is_valid_text(const std::string& p) { return p == "valid" || p == "none"; }

}  // namespace

// The text "custom" is what sends build_geometry down the explicit-pads branch. The number of pads
// is not checked here but by custom_pads during the build.
PoolDescriptor::PoolDescriptor(const std::vector<int>& kernel_size_in, const std::vector<int>& strides_in,
                               const std::vector<int>& pads_in, int mem_level_in)
    : kernel_size(kernel_size_in), strides(strides_in), pads(pads_in), padding("custom"), mem_level(mem_level_in) {
  if (kernel_size.size() != 2)
    kelto::ErrorMsg("Pooling Kernels must have 2 dimensions", kelto::file_location(kSourcePath, 31, "PoolDescriptor"));
  if (strides.size() != 2)
    kelto::ErrorMsg("Strides must have 2 dimensions", kelto::file_location(kSourcePath, 32, "PoolDescriptor"));
}

PoolDescriptor::PoolDescriptor(const std::vector<int>& kernel_size_in, const std::vector<int>& strides_in,
                               const std::string& padding_in, int mem_level_in) {
  if (kernel_size_in.size() != 2) kelto::ErrorMsg("Pooling Kernels must have 2 dimensions", kCtorLocation);
  if (strides_in.size() != 2) kelto::ErrorMsg("Strides must have 2 dimensions", kCtorLocation);
  kernel_size = kernel_size_in;
  strides = strides_in;
  mem_level = mem_level_in;
  // "custom" is refused as a mode here, since this constructor has no pads to go with it.
  if (!(is_same_text(padding_in) || is_valid_text(padding_in))) kelto::ErrorMsg("Incorrect padding type", kCtorLocation);
  padding = padding_in;
}

PoolDescriptor::~PoolDescriptor() {
  delete argmax_cols;
  argmax_cols = nullptr;
  delete argmax_rows;
  argmax_rows = nullptr;
}

void PoolDescriptor::resize(int batch) {
  if (output == nullptr) kelto::ErrorMsg("PoolDescriptor::resize() needs a built descriptor");
  if (batch != output->shape[0]) output->resize_firstdim(batch, nullptr, nullptr, true);
}

// Input 5, kernel 3, stride 2 and dilation 1 give ceil(5 / 2) = 3 for "same" and ceil((5 - 2) / 2)
// = 2 for "valid". The kernel plays no part in the "same" extent; compute_padding makes up the
// difference.
int PoolDescriptor::compute_output(const std::string& padding_text, int in, int kernel, int stride, int dilation) {
  const float fin = static_cast<float>(in), fstride = static_cast<float>(stride);
  if (is_same_text(padding_text)) return kelto::trunc_to_i32(std::ceil(fin / fstride));
  if (is_valid_text(padding_text)) {
    const float span = (static_cast<float>(kernel) - 1.0f) * static_cast<float>(dilation);
    return kelto::trunc_to_i32(std::ceil((fin - span) / fstride));
  }
  kelto::ErrorMsg("Incorrect padding type", "PoolDescriptor::compute_output");
}

int PoolDescriptor::compute_output(std::vector<int> pads_in, int in, int kernel, int stride, int dilation) {
  if (pads_in.size() < 2) kelto::ErrorMsg("compute_output needs two pads");
  return compute_output(pads_in[0], pads_in[1], in, kernel, stride, dilation);
}

int PoolDescriptor::compute_output(int pad_before, int pad_after, int in, int kernel, int stride, int dilation) {
  float value = static_cast<float>(in) - (static_cast<float>(kernel) - 1.0f) * static_cast<float>(dilation);
  value = value + static_cast<float>(pad_before) + static_cast<float>(pad_after);
  // Truncation drops a last window that does not fit: input 6, pads 1 and 1, kernel 3, stride 2
  // give (6 - 1) / 2 + 1 = 3.5, so 3.
  value = (value - 1.0f) / static_cast<float>(stride) + 1.0f;
  return kelto::trunc_to_i32(value);
}

std::vector<int> PoolDescriptor::compute_padding(int out, int in, int kernel, int stride, std::string padding_text,
                                                 bool row_axis) {
  // The mixed modes name the row mode first and the column mode second; row_axis picks the one for
  // this axis.
  if (padding_text == "same,none") padding_text = row_axis ? "same" : "none";
  if (padding_text == "none,same") padding_text = row_axis ? "none" : "same";
  if (is_same_text(padding_text)) {
    // Input 5, kernel 3, stride 2, output 3 need 3 + 4 - 5 = 2, split as {1, 1}. An odd total puts
    // the extra element in front: input 4, kernel 2, stride 1, output 4 give {1, 0}. The clamp
    // covers strides that skip past the kernel, where the sum turns negative.
    const int total = std::max(0, kernel + stride * (out - 1) - in);
    return {total - total / 2, total / 2};
  }
  if (is_valid_text(padding_text)) return {0, 0};
  kelto::ErrorMsg("Incorrect padding type", KELTO_HERE);
}

void PoolDescriptor::refresh_index_tensor(Tensor*& index) {
  // A tensor that is kept is not refilled, so it still holds the indices of the earlier call. The
  // dtype needs no comparison because index tensors are created here as kInt64.
  if (index && index->shape == output->shape && index->device == output->device) return;
  delete index;
  index = nullptr;
  index = new Tensor(output->shape, Tensor::option_code(kelto::kInt64, output->device));
  index->fill_with_dtypes_<int64_t>(-1);
}

void PoolDescriptor::build_dynamic_templates(Tensor* x) {
  build_geometry(x);
  // The previous pointer is replaced without a delete, because the output belongs to the caller.
  output = kelto::descriptors::new_tensor_like({x->shape[0], _output_channels, _output_rows, _output_cols}, x);
  if (with_indices) {
    refresh_index_tensor(argmax_cols);
    refresh_index_tensor(argmax_rows);
  }
}

void PoolDescriptor::build_geometry(Tensor* x) {
  if (x->ndim != 4)
    kelto::ErrorMsg("Tensors are not 4D", kelto::file_location(kSourcePath, 171, "build_dynamic_templates"));
  // These run before the extent rules below, which divide by the strides.
  kelto::descriptors::check_positive(kernel_size, 2, "window sizes", "Pooling");
  kelto::descriptors::check_positive(strides, 2, "strides", "Pooling");

  input = x;
  _kernal_rows = kernel_size[0];
  _kernal_cols = kernel_size[1];
  _rows_strides = strides[0];
  _cols_strides = strides[1];
  _input_num = x->shape[0];
  _input_channel = x->shape[1];
  _input_rows = x->shape[2];
  _input_cols = x->shape[3];
  _output_channels = _input_channel;

  const int in_rows = static_cast<int>(_input_rows), in_cols = static_cast<int>(_input_cols);
  if (padding == "custom") {
    const std::vector<int> two = kelto::descriptors::custom_pads(pads, pads_expanded, "Pooling");
    _output_rows = compute_output(two[0], two[0], in_rows, _kernal_rows, _rows_strides, 1);
    _output_cols = compute_output(two[1], two[1], in_cols, _kernal_cols, _cols_strides, 1);
    // The expanded form is stored back, and a rebuild reduces it again: {1, 0} becomes {1, 1, 0,
    // 0}, from which custom_pads recovers {1, 0}.
    pads = {two[0], two[0], two[1], two[1]};
  } else {
    _output_rows = compute_output(padding, in_rows, _kernal_rows, _rows_strides, 1);
    _output_cols = compute_output(padding, in_cols, _kernal_cols, _cols_strides, 1);
    const std::vector<int> row =
        compute_padding(static_cast<int>(_output_rows), in_rows, _kernal_rows, _rows_strides, padding, true);
    const std::vector<int> col =
        compute_padding(static_cast<int>(_output_cols), in_cols, _kernal_cols, _cols_strides, padding, false);
    pads = {row[0], row[1], col[0], col[1]};
  }
  pads_expanded = true;
  // Explicit pads are equal by construction, so this concerns the modes: "same" with kernel 2 and
  // stride 1 over 4 rows yields {1, 0} and is refused.
  if (pads[0] != pads[1] || pads[2] != pads[3])
    kelto::ErrorMsg("Not Support asymmetric padding.Please set equal padding scalar for Pooling");
  kelto::descriptors::check_output_extents(_output_rows, _output_cols,
                                           kelto::file_location(kSourcePath, 237, "build_dynamic_templates"));

  pad_top = pads[0];
  pad_bottom = pads[1];
  pad_left = pads[2];
  pad_right = pads[3];
  // The same window enumeration the kernels walk (checked before anything is
  // allocated).
  int64_t count = 0;
  if (_input_channel > 0) {
    int64_t per_channel = 0;
    // Each step is one window start. Five rows with pad 1, kernel 3 and stride 2 start at -1, 1
    // and 3, the last allowed start being 5 + 1 - 3 = 3, which matches the computed extent of 3.
    for (int64_t r = -pad_top; r <= _input_rows + pad_bottom - _kernal_rows; r += _rows_strides)
      for (int64_t c = -pad_left; c <= _input_cols + pad_right - _kernal_cols; c += _cols_strides) ++per_channel;
    count = per_channel * _input_channel;
  }
  // The batch extent is left out of both sides, so output_size counts the elements of one sample.
  // The upper bound keeps the narrowing below exact.
  if (count != _output_channels * _output_rows * _output_cols || count > INT32_MAX)
    kelto::ErrorMsg("Pooling windows do not match the output extents");
  output_size = static_cast<int32_t>(count);
}
