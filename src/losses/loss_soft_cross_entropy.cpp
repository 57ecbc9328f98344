// Softmax cross-entropy, by the NN operator front ends.
#include "losses/loss.h"
#include "tensor/nn/tensor_losses.h"

LSoftCrossEntropy::LSoftCrossEntropy() : Loss("softmax_cross_entropy") {}

// Does not copy this object's name; the constructor sets the standard one.
Loss* LSoftCrossEntropy::clone() { return new LSoftCrossEntropy(); }

Tensor* LSoftCrossEntropy::loss_forward(Tensor* target, Tensor* output) {
  return tensorNN::softmax_cross_entropy_templates(target, output);
}

// Keeps the order target, output, grad; nothing is checked here before the call.
Tensor* LSoftCrossEntropy::loss_backward(Tensor* target, Tensor* output, Tensor* grad) {
  return tensorNN::softmax_cross_entropy_backward_templates(target, output, grad);
}
