/*
 * Gives the base loss its do-nothing behaviour and turns loss names into new objects that the
 * caller owns.
 */
#include "losses/loss.h"

#include <utility>

Loss::Loss(std::string name_in) : name(std::move(name_in)) {}

Loss& Loss::operator=(const Loss& other) {
  name = other.name;
  return *this;
}

Loss* Loss::clone() { return this; }

Tensor* Loss::loss_backward(Tensor*, Tensor*, Tensor*) { return nullptr; }

Tensor* Loss::loss_forward(Tensor*, Tensor*) { return nullptr; }

namespace kelto {

// Matching is exact and case-sensitive: "MSE" gives null, whereas "none" gives a real object whose
// loss_forward returns null.
Loss* getLoss(std::string name) {
  if (name == "mean_squared_error" || name == "mse") return new LMeanSquaredError();
  if (name == "binary_cross_entropy" || name == "bce") return new LBinaryCrossEntropy();
  if (name == "soft_cross_entropy" || name == "softmax_cross_entropy" || name == "sce") return new LSoftCrossEntropy();
  if (name == "nll_loss") return new LNLL_Loss();
  if (name == "none") return new Loss("none");
  return nullptr;
}

}  // namespace kelto
