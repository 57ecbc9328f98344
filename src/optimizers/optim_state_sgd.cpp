// The SGD optimizer object: coefficients and one velocity per parameter.
#include "optimizers/optim.h"
#include "optimizers/optim_state.h"

using kelto::optim::StateKind;

SGD::SGD(float lr_in, float momentum_in, float spare_coeff_in, bool nesterov_in)
    : lr(lr_in), momentum(momentum_in), spare_coeff(spare_coeff_in), nesterov(nesterov_in) {}

SGD::~SGD() { kelto::optim::free_states({&mT}); }

void SGD::setlayers(std::vector<Layer*> l) {
  layers = l;
  // A shared object records its layers but makes no velocities, so the destructor has nothing to
  // free for it.
  if (isshared) return;
  kelto::optim::append_states(layers, {&mT}, StateKind::kLayerOption);
}

void SGD::applygrads(int) {}

// The copy starts without layers or velocities.
Optimizer* SGD::clone() {
  auto* copy = new SGD(lr, momentum, spare_coeff, nesterov);
  copy->clip_val = clip_val;
  return copy;
}

Optimizer* SGD::share() {
  Optimizer* copy = clone();
  kelto::optim::mark_shared(copy, this);
  return copy;
}

// Position 0 is lr and position 1 momentum; a one-element vector changes lr alone.
void SGD::change(std::vector<float> p) {
  if (!p.empty()) lr = p[0];
  if (p.size() > 1) momentum = p[1];
}
