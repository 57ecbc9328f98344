// The Adam optimizer object: coefficients and five state lists.
#include "optimizers/optim.h"
#include "optimizers/optim_state.h"

using kelto::optim::StateKind;

Adam::Adam(float lr_in, float beta1_in, float beta2_in, float epsilon_in, float spare_coeff_in, bool amsgrad_in)
    : lr(lr_in), beta1(beta1_in), beta2(beta2_in), epsilon(epsilon_in), spare_coeff(spare_coeff_in),
      amsgrad(amsgrad_in) {}

Adam::~Adam() {
  // A shared object gets no tensors of its own; its lists stay empty.
  if (!isshared) kelto::optim::free_states({&mT, &vT, &mCap, &vCap, &vCapMax});
}

void Adam::setlayers(std::vector<Layer*> l) {
  layers = l;
  if (isshared) return;
  kelto::optim::append_states(layers, {&mT, &vT, &mCap, &vCap, &vCapMax}, StateKind::kLayerOption);
}

void Adam::applygrads(int) {}

Optimizer* Adam::clone() {
  auto* copy = new Adam(lr, beta1, beta2, epsilon, spare_coeff, amsgrad);
  copy->clip_val = clip_val;
  return copy;
}

Optimizer* Adam::share() {
  Optimizer* copy = clone();
  kelto::optim::mark_shared(copy, this);
  return copy;
}

void Adam::change(std::vector<float> p) {
  if (!p.empty()) lr = p[0];
}
