// The optimizer base, the state helper its subclasses share and the factories.
#include "optimizers/optim.h"

#include "optimizers/optim_state.h"
#include "layers/layer.h"
#include "tensor/tensor.h"
#include "utils/error.h"

#include <string>

Optimizer::Optimizer() = default;
Optimizer::~Optimizer() = default;
// The base operations do nothing and clone and share return null. AdaDelta, Adagrad and Adamax
// inherit them, so those three keep no layers, ignore changes and yield no copy.
void Optimizer::setlayers(std::vector<Layer*>) {}
void Optimizer::applygrads(int) {}
Optimizer* Optimizer::clone() { return nullptr; }
Optimizer* Optimizer::share() { return nullptr; }
void Optimizer::change(std::vector<float>) {}

namespace kelto::optim {

// State is flat: with two parameters in the first layer and one in the second, each list grows by
// three entries in the order first/0, first/1, second/0. Every list gets its entry in the same
// pass, so one index names the same parameter in all of them. Lists are extended and not reset, so
// a second call adds a second set.
void append_states(const std::vector<Layer*>& layers, const std::vector<std::vector<Tensor*>*>& lists,
                   StateKind kind) {
  for (Layer* layer : layers) {
    const int count = layer->get_trainable_params_count();
    for (int j = 0; j < count; ++j) {
      // A layer whose parameters have no gradient tensors yet cannot be shaped from.
      if (static_cast<size_t>(j) >= layer->grads.size() || layer->grads[static_cast<size_t>(j)] == nullptr)
        kelto::ErrorMsg("Layer " + layer->name + " has no gradient tensor for its parameter " + std::to_string(j),
                        "Optimizer::setlayers");
      Tensor* grad = layer->grads[static_cast<size_t>(j)];
      for (std::vector<Tensor*>* list : lists) {
        if (kind == StateKind::kZerosLike) {
          list->push_back(Tensor::zeros_like(grad));
        } else {
          // The shape comes from the gradient but the option code from the layer; the fill makes
          // the state start at zero.
          auto* state = new Tensor(grad->shape, layer->option);
          state->fill_(0.0f);
          list->push_back(state);
        }
      }
    }
  }
}

// The lists own their tensors. Clearing after the deletes leaves no dangling pointers, so a
// repeated call finds nothing to free.
void free_states(const std::vector<std::vector<Tensor*>*>& lists) {
  for (std::vector<Tensor*>* list : lists) {
    for (Tensor* t : *list) delete t;
    list->clear();
  }
}

// The flag makes setlayers of SGD, Adam and RMSProp return before making state. The origin is a
// plain pointer that the copy does not own.
void mark_shared(Optimizer* copy, Optimizer* origin) {
  copy->isshared = true;
  copy->orig = origin;
}

}  // namespace kelto::optim

namespace kelto {

Optimizer* sgd(float lr, float momentum, float spare_coeff, bool nesterov) {
  return new SGD(lr, momentum, spare_coeff, nesterov);
}
Optimizer* adam(float lr, float beta1, float beta2, float epsilon, float spare_coeff, bool amsgrad) {
  return new Adam(lr, beta1, beta2, epsilon, spare_coeff, amsgrad);
}
Optimizer* rmsprop(float lr, float beta, float epsilon, float spare_coeff) {
  return new RMSProp(lr, beta, epsilon, spare_coeff);
}
Optimizer* adadelta(float lr, float beta, float epsilon, float spare_coeff) {
  return new AdaDelta(lr, beta, epsilon, spare_coeff);
}
Optimizer* adagrad(float lr, float epsilon, float spare_coeff) { return new Adagrad(lr, epsilon, spare_coeff); }
Optimizer* adamax(float lr, float beta1, float beta2, float epsilon, float spare_coeff) {
  return new Adamax(lr, beta1, beta2, epsilon, spare_coeff);
}

}  // namespace kelto
