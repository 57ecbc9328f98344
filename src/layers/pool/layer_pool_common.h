#pragma once
// The dynamic pooling steps the 1-D and 2-D pooling layers share, over the
// layer's pooling record.
#include <vector>

#include "layers/layer.h"

class PoolDescriptor;

namespace kelto::layers {

// The state a pooling layer keeps between its calls: its own copy of the last
// input gradient (handed out again by the one-argument backward) and the
// element type of the last input (the record's input is the caller's tensor).
struct PoolState {
  TensorPtr last_input_grad;
  int64_t input_dtype = -1;
};

// Builds the record for x (max pooling with index tensors) and pools into a
// new output that the caller owns.
Tensor* pool_forward(PoolDescriptor* d, PoolState& state, Tensor* x, bool max, const char* dtype_message);

// The input gradient of grad, new and owned by the caller. `cache` holds the
// two index tensors of max pooling (null for average pooling).
Tensor* pool_backward(PoolDescriptor* d, PoolState& state, Tensor* grad, const std::vector<Tensor*>* cache,
                      const char* cache_message, const std::string& cache_location);

// Copies of the two index tensors (empty when there are none).
std::vector<Tensor*> pool_index_cache(PoolDescriptor* d);

// A copy of the last input gradient, or null before any backward.
Tensor* pool_last_input_grad(const PoolState& state);

// A record with this record's kernel, strides, pads and device.
PoolDescriptor* copy_record(const PoolDescriptor* d);

}  // namespace kelto::layers
