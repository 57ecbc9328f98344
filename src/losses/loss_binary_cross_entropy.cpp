// Binary cross-entropy, by the NN operator front ends.
#include "losses/loss.h"
#include "tensor/nn/tensor_losses.h"

LBinaryCrossEntropy::LBinaryCrossEntropy() : Loss("binary_cross_entropy") {}

// Built afresh, so a name changed on this object is not carried over.
Loss* LBinaryCrossEntropy::clone() { return new LBinaryCrossEntropy(); }

// No shape, type or device check is made at this level; target goes first.
Tensor* LBinaryCrossEntropy::loss_forward(Tensor* target, Tensor* output) {
  return tensorNN::binary_cross_entropy_templates(target, output);
}

Tensor* LBinaryCrossEntropy::loss_backward(Tensor* target, Tensor* output, Tensor* grad) {
  return tensorNN::binary_cross_entropy_backward_templates(target, output, grad);
}
