#pragma once
// The dynamic pooling steps the 1-D and 2-D pooling layers share, over the
// layer's pooling record.
#include <string>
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
// two index tensors of max pooling (null for average pooling). `x` is the
// input of the forward call being differentiated, whose geometry the record
// takes again; null stands for the latest forward's input.
Tensor* pool_backward(PoolDescriptor* d, PoolState& state, Tensor* grad, Tensor* x, const std::vector<Tensor*>* cache,
                      const char* cache_message, const std::string& cache_location);

// Refuses a missing forward input and any node but 0 (the input's gradient)
// for the pooling backward that takes the forward call's input.
void require_input_node(const Tensor* x, int node);

// Copies of the two index tensors (empty when there are none).
std::vector<Tensor*> pool_index_cache(PoolDescriptor* d);

// A copy of the last input gradient, or null before any backward.
Tensor* pool_last_input_grad(const PoolState& state);

// A record with this record's kernel, strides, pads and device.
PoolDescriptor* copy_record(const PoolDescriptor* d);

// Books the layer's delta shaped like `like` (the pooled output) under its
// first parent's delta and points the record's gradients at both.
void pool_mem_delta(Layer& layer, PoolDescriptor* d, const Tensor* like);

// The graph copy (share or clone) of a pooling layer: a Max or Avg layer under
// the first parent with a copy of the record; it owns none of the source's
// tensors.
template <class Max, class Avg>
Layer* copy_pool_layer(Layer* source, bool max, PoolDescriptor* d, const std::string& copy_name,
                       const std::vector<Layer*>& parents, int dev, const char* layer_kind) {
  Layer* parent = first_parent(parents, layer_kind);
  Layer* copy = max ? static_cast<Layer*>(new Max(parent, copy_record(d), copy_name, dev, source->mem_level))
                    : static_cast<Layer*>(new Avg(parent, copy_record(d), copy_name, dev, source->mem_level));
  copy->source_layer = source;
  return copy;
}

}  // namespace kelto::layers

// The six constructors of a concrete pooling class over its Kind base (which
// takes the pooling kind first).
#define KELTO_POOL_CONSTRUCTORS(Class, Kind, kMax)                                                               \
  Class::Class(const std::vector<int>& k, const std::vector<int>& s, const std::string& p, std::string n, int d, \
               int m)                                                                                            \
      : Kind(kMax, k, s, p, std::move(n), d, m) {}                                                               \
  Class::Class(const std::vector<int>& k, const std::vector<int>& s, const std::vector<int>& p, std::string n,   \
               int d, int m)                                                                                     \
      : Kind(kMax, k, s, p, std::move(n), d, m) {}                                                               \
  Class::Class(PoolDescriptor* r, std::string n, int d, int m) : Kind(kMax, r, std::move(n), d, m) {}            \
  Class::Class(Layer* parent, const std::vector<int>& k, const std::vector<int>& s, const std::string& p,        \
               std::string n, int d, int m)                                                                      \
      : Kind(kMax, parent, new PoolDescriptor(k, s, p, d), std::move(n), d, m) {}                                \
  Class::Class(Layer* parent, const std::vector<int>& k, const std::vector<int>& s, const std::vector<int>& p,   \
               std::string n, int d, int m)                                                                      \
      : Kind(kMax, parent, new PoolDescriptor(k, s, p, d), std::move(n), d, m) {}                                \
  Class::Class(Layer* parent, PoolDescriptor* r, std::string n, int d, int m)                                    \
      : Kind(kMax, parent, r, std::move(n), d, m) {}
