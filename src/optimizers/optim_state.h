#pragma once
// What the optimizer objects share: making their zero state tensors, one per
// trainable parameter of each layer and state list, and releasing them.
#include <vector>

class Layer;
class Optimizer;
class Tensor;

namespace kelto::optim {

enum class StateKind {
  kLayerOption,  // the gradient's shape, made with the layer's option code
  kZerosLike,    // the gradient's shape, element type and device
};

// Appends, for every layer and each of its trainable parameters, one zero
// tensor shaped like that parameter's gradient to every list, in layer order.
void append_states(const std::vector<Layer*>& layers, const std::vector<std::vector<Tensor*>*>& lists,
                   StateKind kind);
void free_states(const std::vector<std::vector<Tensor*>*>& lists);
void mark_shared(Optimizer* copy, Optimizer* origin);

}  // namespace kelto::optim
