#pragma once
// Record bookkeeping the convolution layers share (the convolution and the
// transposed-convolution records keep their tensors under the same names).
#include <iostream>

#include "layers/layer.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace kelto::layers {

// Points `slot` at `fresh` and runs the kernel that fills it; on failure the
// slot is cleared and the tensor released, so the record never refers to a
// freed tensor. Returns the filled tensor, which the caller owns.
template <typename Kernel>
Tensor* run_into(Tensor*& slot, Tensor* fresh, Kernel&& kernel) {
  TensorPtr owned(fresh);
  slot = fresh;
  try {
    kernel();
  } catch (...) {
    slot = nullptr;
    throw;
  }
  return owned.release();
}

// A real gradient used as an intermediate of a complex one: the record stops
// referring to it, since it is released before the call returns.
template <typename Desc>
Tensor* take_result(Desc* d, Tensor* t) {
  for (Tensor** slot : {&d->input_grad, &d->weight_grad, &d->bias_grad, &d->output})
    if (*slot == t) *slot = nullptr;
  return t;
}

// The convolution layers make their delta and input delta themselves (the
// dynamic calls never store into them), so they always release them.
inline void release_graph_buffers(Layer* layer) {
  delete layer->delta;
  layer->delta = nullptr;
  delete layer->input_delta;
  layer->input_delta = nullptr;
}

// The graph-style delta: the parent books its own, which becomes the record's
// input gradient; this layer's delta is a zero tensor shaped like `shape_of`
// and becomes the record's output gradient.
template <typename Desc>
void book_record_delta(Layer* layer, Desc* d, Tensor* shape_of) {
  if (layer->parents.empty() || shape_of == nullptr)
    ErrorMsg("mem_delta() needs a parent layer and a built output: run the layer forward first.");
  layer->parents[0]->mem_delta();
  d->input_grad = layer->parents[0]->delta;
  layer->delta = Tensor::zeros_with_dtypes(shape_of->shape, shape_of->device, shape_of->dtype);
  d->output_grad = layer->delta;
  if (layer->verbosity > 1) std::cout << "Booked delta for: " << layer->name << std::endl;
}

// Writes new parameter values into the graph-style weight and bias.
inline void copy_into_params(Layer* layer, Tensor* w, Tensor* b) {
  require(w, "w", "update_weights()");
  if (layer->params.empty() || layer->params[0] == nullptr)
    ErrorMsg("update_weights() needs the layer's weight tensor.");
  copy_values(w, layer->params[0]);
  if (b == nullptr) return;
  if (layer->params.size() < 2 || layer->params[1] == nullptr)
    ErrorMsg("update_weights() needs the layer's bias tensor.");
  copy_values(b, layer->params[1]);
}

// The graph-style output gradient of backward(g): a layer-owned buffer,
// reused while it fits, holding a copy of g.
inline Tensor* store_output_grad(TensorPtr& owned, Tensor* g) {
  require(g, "the gradient", "backward()");
  if (!owned || owned->numel != g->numel || owned->dtype != g->dtype || owned->device != g->device)
    owned.reset(Tensor::empty_like(g));
  copy_values(g, owned.get());
  return owned.get();
}

template <typename Desc>
void zero_record_accumulators(Desc* d) {
  if (d->acc_weight_grad == nullptr) ErrorMsg("reset_accumulated_gradients() needs enable_distributed() first.");
  d->acc_weight_grad->fill_(0.0f);
  if (d->acc_bias_grad != nullptr) d->acc_bias_grad->fill_(0.0f);
}

template <typename Desc>
void enable_record_accumulators(Layer* layer, Desc* d) {
  d->enable_distributed();
  layer->acc_grads.push_back(d->acc_weight_grad);
  layer->acc_grads.push_back(d->acc_bias_grad);
}

}  // namespace kelto::layers
