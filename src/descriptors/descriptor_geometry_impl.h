/*
 * Validates the settings of a convolution record and then copies extents from its settings and
 * input into the fields kernels read. Both templates work on any record type with these field
 * names. The copying step indexes kernel_shape up to 2 and x->shape up to 3 unchecked, so both
 * must be filled beforehand.
 */
#pragma once
// Template bodies of descriptor_geometry.h.
#include "tensor/tensor.h"
#include "utils/error.h"

namespace kelto {
namespace descriptors {

template <typename Desc, typename WeightShape>
void check_conv_geometry(const Desc& d, const Tensor& w, int64_t channels, WeightShape weight_shape_of,
                         const char* op, const char* weight_layout) {
  check_positive(d.kernel_strides, 2, "strides", op);
  check_positive(d.kernel_size, 2, "kernel sizes", op);
  check_positive(d.dilation_rate, 2, "dilation rates", op);
  // The test for groups below 1 comes first, so the remainders never divide by zero.
  if (d.groups < 1 || d.filters < 1 || channels % d.groups != 0 || d.filters % d.groups != 0)
    ErrorMsg(std::string(op) + " groups (" + std::to_string(d.groups) +
             ") must be positive and divide the input channels (" + std::to_string(channels) +
             ") and the filters (" + std::to_string(d.filters) + ")");
  // Eight channels in groups of three are refused above, before weight_shape_of sees the count.
  if (w.shape != weight_shape_of(channels)) ErrorMsg(std::string(op) + " weight should have shape " + weight_layout);
}

template <typename Desc>
void record_conv_input(Desc& d, Tensor* x) {
  d.input = x;
  d._kernal_nums = d.kernel_shape[0];
  d._kernal_rows = d.kernel_shape[1];
  d._kernal_cols = d.kernel_shape[2];
  d._kernal_channels = static_cast<int32_t>(x->shape[1]);
  d._rows_strides = d.kernel_strides[0];
  d._cols_strides = d.kernel_strides[1];
  d._input_num = x->shape[0];
  d._input_channel = x->shape[1];
  d._input_rows = x->shape[2];
  d._input_cols = x->shape[3];
}

}  // namespace descriptors
}  // namespace kelto
