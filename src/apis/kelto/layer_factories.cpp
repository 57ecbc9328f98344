/*
 * Builds layer objects from plain argument values. Each factory allocates one layer with new and
 * returns the raw pointer, so ownership passes to the caller. The convolution and pooling
 * factories come in pairs, one taking a padding mode as a string and one taking explicit padding
 * amounts. One-dimensional convolutions and poolings first gain a unit second axis, so that their
 * layers receive two-element vectors; the _Conv2D and _Conv1D factories also check vector lengths
 * before constructing anything.
 */
#include "apis/kelto/layer_factories.h"

#include "utils/error.h"

namespace kelto {
namespace {

// Errors of the factories name this unit and the factory.
void require_size(const std::vector<int>& values, const char* message, int line, const char* factory) {
  // The line comes in as an argument because __LINE__ written here would name this helper for
  // every failure; passed from the call, it tells which check refused the vector.
  if (values.size() != 2) ErrorMsg(message, file_location("src/apis/kelto", line, factory));
}

// Shared by both _Conv2D overloads. The checks run in order, so with several wrong vectors the
// kernel size is reported first.
void check_conv2d(const std::vector<int>& kernel_size, const std::vector<int>& strides,
                  const std::vector<int>& dilation_rate) {
  require_size(kernel_size, "kernel_size for Conv2d should contain two elements.", __LINE__, "_Conv2D");
  require_size(strides, "strides for Conv2d should contain two elements.", __LINE__, "_Conv2D");
  require_size(dilation_rate, "dilation_rate for Conv2d should contain two elements.", __LINE__, "_Conv2D");
}

// A one-dimensional convolution runs as a two-dimensional one over a unit
// second axis: every vector gains that axis before it is checked.
void lift_conv1d(std::vector<int>& kernel_size, std::vector<int>& strides, std::vector<int>& dilation_rate,
                 const char* kernel_message) {
  // Ones are neutral for kernel, stride and dilation: a kernel {3} becomes {3, 1}, which spans a
  // single position on the added axis.
  kernel_size.push_back(1);
  strides.push_back(1);
  dilation_rate.push_back(1);
  // After the push, a length of two means the caller gave exactly one element. An empty vector
  // arrives here as {1} and {3, 3} as {3, 3, 1}, and both are refused.
  require_size(kernel_size, kernel_message, __LINE__, "_Conv1D");
  require_size(strides, "strides for Conv1d should be integer.", __LINE__, "_Conv1D");
  require_size(dilation_rate, "dilation_rate for Conv1d should be integer.", __LINE__, "_Conv1D");
}

}  // namespace

LActivation* _Activation(std::string activation, std::vector<float> params, std::string name) {
  return new LActivation(activation, params, name, 0, 0);
}

// The axis travels in the activation's float parameter list, so axis -1 is passed as {-1.0f}.
LActivation* _Softmax(int axis, std::string name) {
  return new LActivation("softmax", {static_cast<float>(axis)}, name, 0, 0);
}

LConv2D* _Conv2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                 std::string padding, bool use_bias, int groups, const std::vector<int>& dilation_rate,
                 std::string name) {
  check_conv2d(kernel_size, strides, dilation_rate);
  // The empty list fills the explicit padding slot, since the string alone describes the padding
  // here. The constructor takes use_bias after groups and dilation_rate, unlike this factory; bool
  // and int convert to each other silently, so swapping the two would still compile.
  return new LConv2D(filters, kernel_size, strides, padding, {}, groups, dilation_rate, use_bias, name, 0, 0);
}

LConv2D* _Conv2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                 const std::vector<int>& padding, bool use_bias, int groups, const std::vector<int>& dilation_rate,
                 std::string name) {
  check_conv2d(kernel_size, strides, dilation_rate);
  require_size(padding, "padding for Conv2d should contain two elements.", __LINE__, "_Conv2D");
  // The mode "custom" accompanies explicit amounts, which fill the slot the string overload leaves
  // empty.
  return new LConv2D(filters, kernel_size, strides, "custom", padding, groups, dilation_rate, use_bias, name, 0, 0);
}

// The vectors are non-const references because lift_conv1d extends them in place. The caller's own
// vectors come back with two elements, so passing the same ones again would fail the length check.
LConv1D* _Conv1D(int filters, std::vector<int>& kernel_size, std::vector<int>& strides, std::string padding,
                 bool use_bias, int groups, std::vector<int>& dilation_rate, std::string name) {
  lift_conv1d(kernel_size, strides, dilation_rate, "kernel_size for Conv1d should be a single integer.");
  return new LConv1D(filters, kernel_size, strides, padding, {}, groups, dilation_rate, use_bias, name, 0, 0);
}

LConv1D* _Conv1D(int filters, std::vector<int>& kernel_size, std::vector<int>& strides, std::vector<int>& padding,
                 bool use_bias, int groups, std::vector<int>& dilation_rate, std::string name) {
  lift_conv1d(kernel_size, strides, dilation_rate, "kernel_size for Conv1d should be integer.");
  // Padding gains 0 rather than 1, so the unit axis is not widened: {2} becomes {2, 0}. This too
  // changes the caller's vector.
  padding.push_back(0);
  require_size(padding, "padding for Conv1d should be integer.", __LINE__, "_Conv1D");
  return new LConv1D(filters, kernel_size, strides, "custom", padding, groups, dilation_rate, use_bias, name, 0, 0);
}

LConvT2D* _ConvT2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                   std::string padding, bool use_bias, int groups, const std::vector<int>& dilation_rate,
                   std::string name) {
  return new LConvT2D(filters, kernel_size, strides, padding, {}, groups, dilation_rate, use_bias, name, 0, 0);
}

LConvT2D* _ConvT2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                   const std::vector<int>& padding, bool use_bias, int groups, const std::vector<int>& dilation_rate,
                   std::string name) {
  // Same convention as _Conv2D: "custom" together with the explicit amounts, where the string
  // overload passes its own mode and an empty list.
  return new LConvT2D(filters, kernel_size, strides, "custom", padding, groups, dilation_rate, use_bias, name, 0, 0);
}

LDense* _Dense(int ndim, bool use_bias, std::string name) { return new LDense(ndim, use_bias, name, 0, 0); }

LPixelShuffle* _PixelShuffle(int upscale_factors, std::string name) {
  return new LPixelShuffle(upscale_factors, name, 0, 0);
}

LPixelUnshuffle* _PixelUnshuffle(int upscale_factors, std::string name) {
  return new LPixelUnshuffle(upscale_factors, name, 0, 0);
}

LEmbedding* _Embedding(int vocsize, int output_dim, std::string name) {
  return new LEmbedding(vocsize, output_dim, false, name, 0, 0);
}

LBatchNorm* _BatchNormalization(bool affine, float momentum, float epsilon, std::string name) {
  // The constructor wants momentum and epsilon before affine, the reverse of this signature. Bool
  // and float convert implicitly, so a mistaken order would not be caught by the compiler.
  return new LBatchNorm(momentum, epsilon, affine, name, 0, 0);
}

LLayerNorm* _LayerNormalization(bool affine, float epsilon, std::string name) {
  return new LLayerNorm(affine, epsilon, name, 0, 0);
}

// Unlike the other factories here, this one takes a parent layer and hands it to the constructor
// as its first argument.
LGroupNorm* GroupNormalization(Layer* parent, int groups, float epsilon, bool affine, std::string name) {
  return new LGroupNorm(parent, groups, epsilon, affine, name, 0, 0);
}

namespace {

// Takes its vector by value, so the pooling factories can accept const references and leave the
// caller's vectors unchanged, unlike lift_conv1d. The length is not examined: one element becomes
// two.
std::vector<int> with_unit_axis(std::vector<int> values, int unit) {
  values.push_back(unit);
  return values;
}

}  // namespace

LMaxPool1D* _MaxPool1D(const std::vector<int>& pool_size, const std::vector<int>& strides, std::string padding,
                       std::string name) {
  return new LMaxPool1D(with_unit_axis(pool_size, 1), with_unit_axis(strides, 1), padding, name, 0, 0);
}

LMaxPool1D* _MaxPool1D(const std::vector<int>& pool_size, const std::vector<int>& strides,
                       const std::vector<int>& padding, std::string name) {
  // Window and stride gain 1 and padding gains 0, so pooling leaves the added axis as it is:
  // window {2}, stride {2}, padding {1} become {2, 1}, {2, 1}, {1, 0}.
  return new LMaxPool1D(with_unit_axis(pool_size, 1), with_unit_axis(strides, 1), with_unit_axis(padding, 0), name,
                        0, 0);
}

LAveragePool1D* _AvgPool1D(const std::vector<int>& pool_size, const std::vector<int>& strides, std::string padding,
                           std::string name) {
  return new LAveragePool1D(with_unit_axis(pool_size, 1), with_unit_axis(strides, 1), padding, name, 0, 0);
}

LAveragePool1D* _AvgPool1D(const std::vector<int>& pool_size, const std::vector<int>& strides,
                           const std::vector<int>& padding, std::string name) {
  return new LAveragePool1D(with_unit_axis(pool_size, 1), with_unit_axis(strides, 1), with_unit_axis(padding, 0),
                            name, 0, 0);
}

LMaxPool2D* _MaxPool2D(const std::vector<int>& pool_size, const std::vector<int>& strides, std::string padding,
                       std::string name) {
  return new LMaxPool2D(pool_size, strides, padding, name, 0, 0);
}

LMaxPool2D* _MaxPool2D(const std::vector<int>& pool_size, const std::vector<int>& strides,
                       const std::vector<int>& padding, std::string name) {
  // The vectors already cover both axes and go through as given. The type of padding alone selects
  // the constructor, so no "custom" mode is passed as it is for convolutions.
  return new LMaxPool2D(pool_size, strides, padding, name, 0, 0);
}

LAveragePool2D* _AvgPool2D(const std::vector<int>& pool_size, const std::vector<int>& strides, std::string padding,
                           std::string name) {
  return new LAveragePool2D(pool_size, strides, padding, name, 0, 0);
}

LAveragePool2D* _AvgPool2D(const std::vector<int>& pool_size, const std::vector<int>& strides,
                           const std::vector<int>& padding, std::string name) {
  return new LAveragePool2D(pool_size, strides, padding, name, 0, 0);
}

}  // namespace kelto
