/*
 * Carries out the pooling calls by filling a record with borrowed and new tensors, running a
 * kernel on it, and handing the result to the caller. Forward leaves the input's element type in
 * the state, and backward checks the gradient against it when no input is passed. After a backward
 * call the record points at the state's own copy of the gradient, because the caller may delete
 * the returned one at any time.
 */
#include "layers/pool/layer_pool_common.h"

#include <iostream>

#include "descriptors/descriptor_pool2D.h"
#include "tensor/nn/tensor_pool.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace kelto::layers {

namespace {

// Asks for the element type t already has, so the result is a duplicate; release() leaves its
// deletion to the caller.
Tensor* copy_of(Tensor* t) {
  TensorPtr c(t->toDtype(t->dtype, true));
  return c.release();
}

}  // namespace

Tensor* pool_forward(PoolDescriptor* d, PoolState& state, Tensor* x, bool max, const char* dtype_message) {
  require(x, "x", "Pooling");
  if (!x->isFloatingType()) ErrorMsg(dtype_message, "");
  // Index tensors left in the record would otherwise still be found by pool_index_cache after an
  // average pass.
  if (!max) {
    delete d->argmax_cols;
    d->argmax_cols = nullptr;
    delete d->argmax_rows;
    d->argmax_rows = nullptr;
  }
  // Set before the build, which prepares the record according to this flag.
  d->with_indices = max;
  d->build_dynamic_templates(x);
  // Owns the output while the kernel runs, so an exception frees it; the handler then clears the
  // record's pointer to the freed tensor.
  TensorPtr y(d->output);
  try {
    if (max) {
      tensorNN::max_pooling2d_forward_templates(d);
    } else {
      tensorNN::avg_pooling2d_forward_templates(d);
    }
  } catch (...) {
    d->output = nullptr;
    throw;
  }
  // Reached only after the kernel succeeds, so a failed forward leaves the earlier type in place.
  state.input_dtype = x->dtype;
  return y.release();
}

Tensor* pool_backward(PoolDescriptor* d, PoolState& state, Tensor* grad, Tensor* x, const std::vector<Tensor*>* cache,
                      const char* cache_message, const std::string& cache_location) {
  require(grad, "y_grad", "Pooling");
  // The type starts at -1, which marks that no forward has completed. With x given, its own type
  // is used and no earlier forward is needed.
  if (x == nullptr && state.input_dtype < 0) ErrorMsg("Pooling backward needs a forward call first.");
  if (grad->dtype != (x == nullptr ? state.input_dtype : x->dtype))
    ErrorMsg("Pooling backward needs a gradient of the forward input's data type.");
  // Must precede the allocation below, which reads its four sizes from the record.
  if (x != nullptr) d->build_geometry(x);
  d->output_grad = grad;
  TensorPtr dx(Tensor::zeros_with_dtypes({d->_input_num, d->_input_channel, d->_input_rows, d->_input_cols},
                                         grad->device, grad->dtype));
  d->input_grad = dx.get();
  // The kernels take the element type from the record's input, which is the
  // caller's tensor of the forward call; the gradient stands in for it.
  d->input = dx.get();
  try {
    if (cache != nullptr) {
      // The entries are in the order pool_index_cache returns them: columns at 0, rows at 1.
      if (cache->size() != 2 || (*cache)[0] == nullptr || (*cache)[1] == nullptr)
        ErrorMsg(cache_message, cache_location);
      tensorNN::max_pooling2d_backward_templates(d, (*cache)[0], (*cache)[1]);
    } else {
      tensorNN::avg_pooling2d_backward_templates(d, nullptr, nullptr);
    }
  } catch (...) {
    // dx is freed as the exception leaves, so the record must drop both pointers to it.
    d->input_grad = nullptr;
    d->input = nullptr;
    throw;
  }
  state.last_input_grad.reset(copy_of(dx.get()));
  d->input_grad = state.last_input_grad.get();
  d->input = state.last_input_grad.get();
  return dx.release();
}

void require_input_node(const Tensor* x, int node) {
  require(x, "x", "Pooling");
  if (node != 0) ErrorMsg("Pooling backward has the input's gradient only (node 0), got node " + std::to_string(node));
}

std::vector<Tensor*> pool_index_cache(PoolDescriptor* d) {
  if (d->argmax_cols == nullptr || d->argmax_rows == nullptr) return {};
  // Held by owning pointers until both copies exist, so a failure in the second frees the first.
  TensorPtr cols(copy_of(d->argmax_cols));
  TensorPtr rows(copy_of(d->argmax_rows));
  return {cols.release(), rows.release()};
}

Tensor* pool_last_input_grad(const PoolState& state) {
  return state.last_input_grad ? copy_of(state.last_input_grad.get()) : nullptr;
}

PoolDescriptor* copy_record(const PoolDescriptor* d) {
  // A mode that has not been built yet keeps its mode; a built record holds
  // {top, bottom, left, right}, which the explicit-pads form reads as
  // {rows, columns}.
  if (d->padding != "custom" && !d->pads_expanded)
    return new PoolDescriptor(d->kernel_size, d->strides, d->padding, d->mem_level);
  std::vector<int> pads = d->pads;
  // Takes top and left from a built record: {1, 1, 2, 2} becomes {1, 2}. A two-element list is
  // passed on as it is.
  if (pads.size() == 4) pads = {pads[0], pads[2]};
  return new PoolDescriptor(d->kernel_size, d->strides, pads, d->mem_level);
}

void pool_mem_delta(Layer& layer, PoolDescriptor* d, const Tensor* like) {
  // A delta that is already booked is kept, so repeated calls allocate nothing.
  if (layer.delta != nullptr) return;
  if (layer.parents.empty() || like == nullptr)
    ErrorMsg("mem_delta() needs a parent layer and a pooled output.");
  // The parent goes first, because the next line reads the delta this call books.
  layer.parents[0]->mem_delta();
  d->input_grad = layer.parents[0]->delta;
  layer.delta = Tensor::zeros_with_dtypes(like->shape, like->device, like->dtype);
  d->output_grad = layer.delta;
  if (layer.verbosity >= 2) std::cout << "Booked delta for: " << layer.name << std::endl;
}

}  // namespace kelto::layers
