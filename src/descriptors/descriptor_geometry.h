#pragma once
// Checks and allocations that the convolution, transposed-convolution and
// pooling descriptors share.
#include <cstdint>
#include <string>
#include <vector>

class Tensor;

namespace kelto {
namespace descriptors {

// Writes the rows and/or columns line to standard error for a non-positive
// extent, then raises "Invalid output shape" with `location`.
void check_output_extents(int64_t rows, int64_t cols, const std::string& location);

// Refuses non-positive window extents, strides or dilations (they would divide
// by zero in the extent rules or step outside the input in the kernels).
void check_positive(const std::vector<int>& values, size_t count, const char* what, const char* op);

// A new uninitialised tensor of `shape` with the dtype and device of `like`.
Tensor* new_tensor_like(const std::vector<int64_t>& shape, const Tensor* like);

// Points `slot` at a scratch tensor of `shape` with the dtype and device of
// `like`: the one it holds when that fits, else a new one (the old released).
// The kernels overwrite the scratch before reading it, so a record rebuilt for
// every call of one geometry allocates once.
void keep_workspace(Tensor*& slot, const std::vector<int64_t>& shape, const Tensor* like);

// Pads {p, q} or, for an expanded record, {p, p, q, q} reduced to {p, q};
// refuses other counts and negative pads.
std::vector<int> custom_pads(const std::vector<int>& pads, bool expanded, const char* op);

// The extent a symmetric unfold (im2col) produces along one axis.
int64_t unfold_extent(int64_t in, int pad, int kernel, int stride, int dilation);

// What the convolution kernels index by: positive strides, kernel sizes and
// dilations, a group count dividing the channels and filters, and a weight of
// exactly `weight_shape` (which `weight_shape_of` builds from the channel
// count).
template <typename Desc, typename WeightShape>
void check_conv_geometry(const Desc& d, const Tensor& w, int64_t channels, WeightShape weight_shape_of,
                         const char* op, const char* weight_layout);

// Records x and the kernel, stride and input extents both convolution records
// keep under the same names.
template <typename Desc>
void record_conv_input(Desc& d, Tensor* x);

}  // namespace descriptors
}  // namespace kelto

#include "descriptors/descriptor_geometry_impl.h"
