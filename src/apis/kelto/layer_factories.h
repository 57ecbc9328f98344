/*
 * Declares the functions through which native code obtains single layer objects. Apart from
 * GroupNormalization, none of them takes a parent layer, so the result still has to be connected
 * by the caller. The convolution and pooling kinds come in pairs that differ in how padding is
 * given, as a text or as numbers, and the type of that argument picks the form. Sizes travel as
 * vectors whose length is not part of their type, so a wrong length shows up when the call runs
 * and not when it is compiled.
 */
#pragma once
// The dynamic-style layer factories: each makes one native layer on the host
// with memory level 0, after checking the argument sizes its kind needs.
#include <string>
#include <vector>

#include "layers/conv/layer_conv1D.h"
#include "layers/conv/layer_conv2D.h"
#include "layers/conv/layer_convT2D.h"
#include "layers/core/layer_core.h"
#include "layers/dense.h"
#include "layers/normalization/layer_norm.h"
#include "layers/pool/layer_pool1D.h"
#include "layers/pool/layer_pool2D.h"

namespace kelto {

LActivation* _Activation(std::string activation, std::vector<float> params, std::string name);
// Yields the same layer type as _Activation, with an axis in place of the parameter vector.
LActivation* _Softmax(int axis, std::string name);

// With a text, the pads can be worked out only once the input extents are known. ConvolDescriptor
// refuses pads that differ between the two sides: "same" with 8 rows, kernel 3 and stride 2 needs
// one pad in total and fails at build.
LConv2D* _Conv2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                 std::string padding, bool use_bias, int groups, const std::vector<int>& dilation_rate,
                 std::string name);
// A bare braced list such as {1, 1} converts to a string as well as to a vector, so pass the pads
// as a typed vector.
LConv2D* _Conv2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                 const std::vector<int>& padding, bool use_bias, int groups, const std::vector<int>& dilation_rate,
                 std::string name);
// The vectors gain the unit second axis in place.
LConv1D* _Conv1D(int filters, std::vector<int>& kernel_size, std::vector<int>& strides, std::string padding,
                 bool use_bias, int groups, std::vector<int>& dilation_rate, std::string name);
// Non-const references do not bind to temporaries, so each size needs a named vector, and one
// reused for a second layer has already been changed by the first call.
LConv1D* _Conv1D(int filters, std::vector<int>& kernel_size, std::vector<int>& strides, std::vector<int>& padding,
                 bool use_bias, int groups, std::vector<int>& dilation_rate, std::string name);
// ConvolDescriptorT2D sizes a text-padded output as if the dilation were 1, so a larger dilation
// calls for the overload with explicit pads.
LConvT2D* _ConvT2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                   std::string padding, bool use_bias, int groups, const std::vector<int>& dilation_rate,
                   std::string name);
LConvT2D* _ConvT2D(int filters, const std::vector<int>& kernel_size, const std::vector<int>& strides,
                   const std::vector<int>& padding, bool use_bias, int groups, const std::vector<int>& dilation_rate,
                   std::string name);

LDense* _Dense(int ndim, bool use_bias, std::string name);
LPixelShuffle* _PixelShuffle(int upscale_factors, std::string name);
LPixelUnshuffle* _PixelUnshuffle(int upscale_factors, std::string name);
LEmbedding* _Embedding(int vocsize, int output_dim, std::string name);

LBatchNorm* _BatchNormalization(bool affine, float momentum, float epsilon, std::string name);
LLayerNorm* _LayerNormalization(bool affine, float epsilon, std::string name);
LGroupNorm* GroupNormalization(Layer* parent, int groups, float epsilon, bool affine, std::string name);

// The 1-D pools are 2-D pools over a unit second axis.
LMaxPool1D* _MaxPool1D(const std::vector<int>& pool_size, const std::vector<int>& strides, std::string padding,
                       std::string name);
// Unlike _Conv1D, the pools take const vectors, so the caller's sizes keep their length and can be
// used again.
LMaxPool1D* _MaxPool1D(const std::vector<int>& pool_size, const std::vector<int>& strides,
                       const std::vector<int>& padding, std::string name);
LAveragePool1D* _AvgPool1D(const std::vector<int>& pool_size, const std::vector<int>& strides, std::string padding,
                           std::string name);
LAveragePool1D* _AvgPool1D(const std::vector<int>& pool_size, const std::vector<int>& strides,
                           const std::vector<int>& padding, std::string name);

LMaxPool2D* _MaxPool2D(const std::vector<int>& pool_size, const std::vector<int>& strides, std::string padding,
                       std::string name);
LMaxPool2D* _MaxPool2D(const std::vector<int>& pool_size, const std::vector<int>& strides,
                       const std::vector<int>& padding, std::string name);
LAveragePool2D* _AvgPool2D(const std::vector<int>& pool_size, const std::vector<int>& strides, std::string padding,
                           std::string name);
LAveragePool2D* _AvgPool2D(const std::vector<int>& pool_size, const std::vector<int>& strides,
                           const std::vector<int>& padding, std::string name);

}  // namespace kelto
