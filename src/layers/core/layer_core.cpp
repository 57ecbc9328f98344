/*
 * Implements lookup and rearranging layers whose work happens in forward_dyn and backward_dyn,
 * plus graph nodes that pass values between neighbours. The dynamic methods check their tensors,
 * allocate a result, pick a CPU or GPU kernel by device and hand the result to the caller;
 * embedding also remembers it in output without owning it. Pixel shuffle and unshuffle share one
 * routine, since each is the other's gradient. The input node copies values in from its parent and
 * its delta back out, while the unsqueeze node computes nothing and only builds its delta from its
 * parent's.
 */
#include "layers/core/layer_core.h"

#include <cmath>
#include <iostream>

#include "hardware/cpu/nn/cpu_tensor_nn.h"
#include "hardware/gpu/gpu_nn_lookup.h"
#include "tensor/nn/tensor_activations.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_core.h"
#include "utils/error.h"

using kelto::layers::ScopedView;
using kelto::layers::TensorPtr;

namespace {

const char kSource[] = "src/layers/core/layer_core";

// The row numbers a host index tensor asks for, each checked against the table.
std::vector<int64_t> host_rows(const Tensor* x, int64_t vocsize) {
  const int64_t n = x->numel;
  // The memory is read directly as int64 on the host, so callers must have checked both the dtype
  // and the device first.
  const auto* idx = static_cast<const int64_t*>(x->getRawData());
  std::vector<int64_t> rows;
  rows.reserve(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j) {
    // Valid rows run from 0 to vocsize - 1: with vocsize 10, index 9 is kept, while 10 and -1 each
    // raise an error before anything is looked up.
    if (idx[j] >= vocsize)
      kelto::ErrorMsg("Embedding layer's input should less than vocsize " + std::to_string(vocsize),
                      kelto::file_location(kSource, 965, "forward_dyn"));
    if (idx[j] < 0) kelto::ErrorMsg("Embedding layer's input should not be negative, got " + std::to_string(idx[j]));
    rows.push_back(idx[j]);
  }
  return rows;
}

}  // namespace

// ---- embedding

int32_t LEmbedding::total_layers = 0;

// The table arrives as an argument of each dynamic call, so this form leaves W and gW null.
LEmbedding::LEmbedding(int vocsize_in, int dim_in, bool skip_zero_in, std::string name_in, int dev_in,
                       int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "embedding", total_layers), dev_in, mem_level_in),
      dim(dim_in),
      vocsize(vocsize_in),
      skip_zero(skip_zero_in) {
  not_owner = true;
}

// Takes the name as given, without using total_layers. The parent and the factor are ignored;
// share and clone pass 1 for the factor.
LEmbedding::LEmbedding(Layer*, int vocsize_in, int, int dim_in, bool skip_zero_in, std::string name_in, int dev_in,
                       int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), dim(dim_in), vocsize(vocsize_in), skip_zero(skip_zero_in) {}

LEmbedding::~LEmbedding() = default;

std::string LEmbedding::plot(int flag) { return kelto::layers::plot_node(name, flag ? "LightBlue" : "White"); }
void LEmbedding::forward() {}
void LEmbedding::backward() {}

// Looks up one row of w per index of x, in a flat [n, dim] result that gets x's own axes back at
// the end. The bias argument is unused.
Tensor* LEmbedding::forward_dyn(Tensor* w, Tensor*, Tensor* x) {
  kelto::layers::require(x, "x", "Embedding");
  kelto::layers::require(w, "w", "Embedding");
  if (x->dtype != kelto::kInt64) kelto::ErrorMsg("Input of embedding should be int64.", "");
  if (!kelto::sameDevice(w, x)) kelto::ErrorMsg("Input and weight's data type should be same.", "");
  // The rows are read by index: the table must hold vocsize rows of dim.
  if (w->ndim != 2 || w->shape[0] != vocsize || w->shape[1] != dim)
    kelto::ErrorMsg("Embedding weight should have shape [" + std::to_string(vocsize) + ", " + std::to_string(dim) +
                    "], got [" + kelto::showTensorShape(w) + "].");
  not_owner = true;
  const int64_t n = x->numel;
  TensorPtr y(Tensor::empty_with_dtypes({n, dim}, w->device, w->dtype));
  if (x->isCPU()) {
    kelto::select_index_templates(w, y.get(), host_rows(x, vocsize), 0, static_cast<int>(n), skip_zero);
  } else {
    // GPU indices never pass through host_rows, so this call receives vocsize and runs before the
    // lookup uses them.
    just_embedding_input_if_valid_gpu(x, static_cast<int>(vocsize));
    gpu_lookup_templates(w, x, y.get());
  }
  // Indices of shape [2, 3] with dim 4 are looked up as [6, 4] and returned as [2, 3, 4].
  std::vector<int64_t> shape = x->shape;
  shape.push_back(dim);
  y->reshape_(shape);
  // The caller takes ownership through release, so output is valid only as long as the caller
  // keeps the tensor.
  output = y.get();
  return y.release();
}

// Returns the gradient of the whole table, shaped [vocsize, dim]. The integer indices have no
// gradient, so the node argument is ignored.
Tensor* LEmbedding::backward_dyn(Tensor* w, Tensor*, Tensor* x, Tensor* g, int) {
  kelto::layers::require(w, "w", "Embedding");
  kelto::layers::require(x, "x", "Embedding");
  kelto::layers::require(g, "y_grad", "Embedding");
  if (!kelto::sameDevice(w, g)) kelto::ErrorMsg("Input and weight's data type should be same.", "");
  // The host rows are read from x's memory: x must live where the table does.
  kelto::require_one_device({w, x}, KELTO_HERE);
  if (x->dtype != kelto::kInt64) kelto::ErrorMsg("Input of embedding should be int64.", "");
  not_owner = true;
  // One gradient row per index of x, the input of the call being differentiated.
  const int64_t rows = x->numel;
  // Testing dim first also protects the division by dim below. Only the element count of g
  // matters, not its shape: 6 indices with dim 4 need 24 values.
  if (dim < 1 || g->numel != rows * dim)
    kelto::ErrorMsg("Embedding backward needs a gradient of " + std::to_string(rows) + " rows of " +
                    std::to_string(dim) + " values, one row per index of its input.");
  // Zero-filled because table rows that no index names have no gradient.
  TensorPtr grad(Tensor::zeros_with_dtypes({vocsize, dim}, g->device, g->dtype));
  // The kernels take g itself, so this view changes g's shape for as long as it lives and must
  // stay in scope until they have run. A [2, 3, 4] gradient is seen as [6, 4].
  ScopedView g_view(g, {g->numel / dim, dim});
  if (w->isCPU()) {
    kelto::select_index_grad(g, grad.get(), host_rows(x, vocsize), 0, static_cast<int>(rows), 1, skip_zero);
  } else {
    gpu_lookup_grad_templates(g, x, grad.get());
  }
  return grad.release();
}

// The copy holds the same W and gW pointers as this layer, on the same device, so an update made
// through one is seen by the other.
Layer* LEmbedding::share(int index, int, std::vector<Layer*> parent_layers) {
  Layer* parent = kelto::layers::first_parent(parent_layers, "LEmbedding");
  auto* copy = new LEmbedding(parent, static_cast<int>(vocsize), 1, dim, skip_zero,
                              kelto::layers::share_name(index, name), dev, mem_level);
  copy->shared_params = true;
  copy->source_layer = this;
  copy->trainable = trainable;
  copy->W = W;
  copy->gW = gW;
  copy->params.push_back(W);
  copy->grads.push_back(gW);
  return copy;
}

// Only settings are carried over. Unlike share, the clone gets no W or gW and may sit on another
// device.
Layer* LEmbedding::clone(int index, int, std::vector<Layer*> parent_layers, int dev_in) {
  Layer* parent = kelto::layers::first_parent(parent_layers, "LEmbedding");
  auto* copy = new LEmbedding(parent, static_cast<int>(vocsize), 1, dim, skip_zero,
                              "clone_" + std::to_string(index) + name, dev_in, mem_level);
  copy->source_layer = this;
  copy->trainable = trainable;
  return copy;
}

// ---- pixel shuffle

namespace {

// Must run before the shape is indexed or divided: with fewer than three axes the unsigned n - 3
// would wrap around, and a factor of 0 would divide by zero.
void check_rank_and_factor(const std::vector<int64_t>& in_shape, int r, const char* op) {
  if (in_shape.size() < 3) kelto::ErrorMsg(std::string("input shape  for ") + op + " must >=3", "");
  if (r < 1) kelto::ErrorMsg(std::string("upscale_factors for ") + op + " must >=0", "");
}

// Moves a factor of r * r from the channels into height and width. With r = 2, [2, 12, 4, 5]
// becomes [2, 3, 8, 10].
void shuffle_shape_infer(std::vector<int64_t>& in_shape, int r, std::vector<int64_t>& out_shape) {
  check_rank_and_factor(in_shape, r, "pixelshuffle");
  const size_t n = in_shape.size();
  const int64_t c = in_shape[n - 3], h = in_shape[n - 2], w = in_shape[n - 1];
  // The product is computed in 64 bits so that a large r does not overflow int.
  if (c % (static_cast<int64_t>(r) * r) != 0)
    kelto::ErrorMsg(
        "subpixel expects its input's 'channel' dimension to be divisible by the square of upscale_factors", "");
  // Axes before the last three are kept unchanged; a three-axis input has none. The result is
  // appended, so out_shape must arrive empty.
  out_shape.insert(out_shape.end(), in_shape.begin(), in_shape.end() - 3);
  out_shape.push_back(c / r / r);
  out_shape.push_back(r * h);
  out_shape.push_back(r * w);
}

// The exact inverse of shuffle_shape_infer: with r = 2, [2, 3, 8, 10] becomes [2, 12, 4, 5]. The
// divisibility checks keep the element count equal on both sides.
void unshuffle_shape_infer(std::vector<int64_t>& in_shape, int r, std::vector<int64_t>& out_shape) {
  check_rank_and_factor(in_shape, r, "pixel_unshuffle");
  const size_t n = in_shape.size();
  const int64_t c = in_shape[n - 3], h = in_shape[n - 2], w = in_shape[n - 1];
  if (h % r != 0) kelto::ErrorMsg("pixel_unshuffle expects height to be divisible by downscale_factor", "");
  // A remainder column would leave the result shape short of the elements.
  if (w % r != 0) kelto::ErrorMsg("pixel_unshuffle expects width to be divisible by downscale_factor", "");
  out_shape.insert(out_shape.end(), in_shape.begin(), in_shape.end() - 3);
  out_shape.push_back(r * c * r);
  out_shape.push_back(h / r);
  out_shape.push_back(w / r);
}

// Shuffle trades channels for spatial size; unshuffle trades them back.
enum class Direction { kShuffle, kUnshuffle };

// One rearrangement of t by r; zero-filled results for the backward methods.
Tensor* rearrange(Tensor* t, int r, Direction direction, bool zero_fill, int line, const char* func) {
  kelto::layers::require(t, "the tensor", direction == Direction::kShuffle ? "PixelShuffle" : "PixelUnshuffle");
  // Rejecting other devices here lets the code below treat anything not on the CPU as GPU. The
  // line and func arguments serve only this error's location.
  if (!t->isCPU() && !t->isGPU())
    kelto::ErrorMsg("Not impl for this device", kelto::file_location(kSource, line, func));
  std::vector<int64_t> in_shape = t->shape, out_shape;
  if (direction == Direction::kShuffle) {
    shuffle_shape_infer(in_shape, r, out_shape);
  } else {
    unshuffle_shape_infer(in_shape, r, out_shape);
  }
  TensorPtr y(zero_fill ? Tensor::zeros_with_dtypes(out_shape, t->device, t->dtype)
                        : Tensor::empty_with_dtypes(out_shape, t->device, t->dtype));
  if (t->isCPU()) {
    if (direction == Direction::kShuffle) {
      subpixel_cpu_impl(t, y.get(), r);
    } else {
      pixel_unshuffle_cpu_impl(t, y.get(), r);
    }
  } else if (direction == Direction::kShuffle) {
    subpixel_gpu_impl(t, y.get(), r);
  } else {
    pixel_unshuffle_gpu_impl(t, y.get(), r);
  }
  return y.release();
}

}  // namespace

int32_t LPixelShuffle::total_layers = 0;
int32_t LPixelUnshuffle::total_layers = 0;

LPixelShuffle::LPixelShuffle(int factor_in, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "subpixel", total_layers), dev_in, mem_level_in),
      factor(factor_in) {
  not_owner = true;
}
LPixelShuffle::~LPixelShuffle() = default;

// Neither direction stores state for the backward call, and the caller owns the returned tensor.
Tensor* LPixelShuffle::forward_dyn(Tensor* x) {
  return rearrange(x, factor, Direction::kShuffle, false, 826, "forward_dyn");
}
// Shuffling only permutes elements, so its gradient is the inverse permutation applied to y_grad;
// the forward input is not needed.
Tensor* LPixelShuffle::backward_dyn(Tensor* y_grad) {
  return rearrange(y_grad, factor, Direction::kUnshuffle, true, 853, "backward_dyn");
}

LPixelUnshuffle::LPixelUnshuffle(int factor_in, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "pixel_unshuffle", total_layers), dev_in, mem_level_in),
      factor(factor_in) {
  not_owner = true;
}
LPixelUnshuffle::~LPixelUnshuffle() = default;

Tensor* LPixelUnshuffle::forward_dyn(Tensor* x) {
  return rearrange(x, factor, Direction::kUnshuffle, false, 896, "forward_dyn");
}
Tensor* LPixelUnshuffle::backward_dyn(Tensor* y_grad) {
  return rearrange(y_grad, factor, Direction::kShuffle, true, 923, "backward_dyn");
}

// ---- input and unsqueeze

int32_t LInput::total_layers = 0;

// Takes ownership of t. Input and output start as the same tensor, so a node without parents has
// nothing to copy in forward.
LInput::LInput(Tensor* t, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "input", total_layers), dev_in, mem_level_in) {
  output = t;
  input = t;
}

// Only output is deleted. Input usually names the same tensor, and deleting both would free it
// twice.
LInput::~LInput() {
  delete output;
  output = nullptr;
  input = nullptr;
}

// Zeroes the delta but keeps its memory, so it can be reused by the next pass.
void LInput::free_delta() {
  if (delta == nullptr) kelto::ErrorMsg("free_delta() of an input layer needs its delta.");
  delta->fill_(0.0f);
}

std::string LInput::plot(int flag) { return kelto::layers::plot_node(name, flag ? "LightBlue" : "White"); }

// A parent takes precedence over input. Without parents, a copy is made only when input has been
// pointed at another tensor.
void LInput::forward() {
  if (!parents.empty()) {
    kelto::layers::copy_values(parents[0]->output, output);
  } else if (input != output) {
    kelto::layers::copy_values(input, output);
  }
}

// Only the first parent receives the delta. If there is no parent, or either delta is missing, the
// call does nothing.
void LInput::backward() {
  if (!parents.empty() && delta != nullptr && parents[0]->delta != nullptr)
    kelto::layers::copy_values(delta, parents[0]->delta);
}

// Builds a node with its own tensor of uninitialised values, so it must be filled before use.
// Unlike the embedding copies, it is linked to its parents in both directions.
Layer* LInput::copy_for(int batch, int dev_in, std::string copy_name, const std::vector<Layer*>& parent_layers) {
  kelto::layers::require(input, "its input", "LInput");
  std::vector<int64_t> shape = input->shape;
  // Only the first extent follows the batch: [32, 10] with batch 8 gives [8, 10]. A tensor without
  // axes keeps its shape.
  if (!shape.empty()) shape[0] = batch;
  TensorPtr t(Tensor::empty_with_dtypes(shape, dev_in, input->dtype));
  auto* copy = new LInput(t.release(), std::move(copy_name), dev_in, mem_level);
  copy->source_layer = this;
  for (Layer* p : parent_layers) {
    p->addchild(copy);
    copy->addparent(p);
  }
  return copy;
}

Layer* LInput::clone(int, int batch, std::vector<Layer*> parent_layers, int dev_in) {
  return copy_for(batch, dev_in, name, parent_layers);
}

// Despite shared_params, the copy has a separate tensor; only its name and device follow this
// node.
Layer* LInput::share(int index, int batch, std::vector<Layer*> parent_layers) {
  Layer* copy = copy_for(batch, dev, kelto::layers::share_name(index, name), parent_layers);
  copy->shared_params = true;
  return copy;
}

LUnsqueeze::LUnsqueeze(Layer*, int axis_in, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), axis(axis_in) {}

LUnsqueeze::~LUnsqueeze() {
  // The output is never this layer's; the delta is the one mem_delta made.
  delete delta;
  delta = nullptr;
  output = nullptr;
}

// Repeated calls keep the existing delta, so the destructor has just one to delete.
void LUnsqueeze::mem_delta() {
  if (delta != nullptr) return;
  if (parents.empty() || output == nullptr)
    kelto::ErrorMsg("mem_delta() of an unsqueeze layer needs a parent and an output.");
  // The parent's delta must exist first, because this node's delta is constructed from it with the
  // output's shape. The call therefore walks up to the parent before building its own.
  parents[0]->mem_delta();
  kelto::layers::require(parents[0]->delta, "its parent's delta", "LUnsqueeze");
  delta = new Tensor(output->shape, parents[0]->delta);
  if (verbosity >= 2) std::cout << "Booked delta for: " << name << std::endl;
}

void LUnsqueeze::free_delta() {}
void LUnsqueeze::resize(int) {}
std::string LUnsqueeze::plot(int flag) { return kelto::layers::plot_node(name, flag ? "White" : "gray75"); }
void LUnsqueeze::forward() {}
void LUnsqueeze::backward() {}

// Only the axis and settings are copied; the new node has no output or delta until they are set up
// for it.
Layer* LUnsqueeze::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  auto* copy = new LUnsqueeze(kelto::layers::first_parent(parent_layers, "LUnsqueeze"), axis, name, dev_in, mem_level);
  copy->source_layer = this;
  return copy;
}

Layer* LUnsqueeze::share(int index, int, std::vector<Layer*> parent_layers) {
  auto* copy = new LUnsqueeze(kelto::layers::first_parent(parent_layers, "LUnsqueeze"), axis,
                              kelto::layers::share_name(index, name), dev, mem_level);
  copy->source_layer = this;
  return copy;
}
