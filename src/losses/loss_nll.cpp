// Negative log-likelihood, by the NN operator front ends.
#include "losses/loss.h"
#include "tensor/nn/tensor_losses.h"

LNLL_Loss::LNLL_Loss() : Loss("nll_loss") {}

// The copy starts with the default name, whatever this object's name is now.
Loss* LNLL_Loss::clone() { return new LNLL_Loss(); }

// Arguments are passed on unchecked, target before output.
Tensor* LNLL_Loss::loss_forward(Tensor* target, Tensor* output) {
  return tensorNN::nll_loss_nd_forward_templates(target, output);
}

Tensor* LNLL_Loss::loss_backward(Tensor* target, Tensor* output, Tensor* grad) {
  return tensorNN::nll_loss_nd_backward_templates(target, output, grad);
}
