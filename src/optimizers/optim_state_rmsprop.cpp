// The RMSProp optimizer object: coefficients and two state lists.
#include "optimizers/optim.h"
#include "optimizers/optim_state.h"

using kelto::optim::StateKind;

RMSProp::RMSProp(float lr_in, float beta_in, float epsilon_in, float spare_coeff_in)
    : lr(lr_in), beta(beta_in), epsilon(epsilon_in), spare_coeff(spare_coeff_in) {}

// A shared object never gets tensors, so its lists are empty and this frees nothing.
RMSProp::~RMSProp() { kelto::optim::free_states({&mT, &gT}); }

void RMSProp::setlayers(std::vector<Layer*> l) {
  layers = l;
  if (isshared) return;
  kelto::optim::append_states(layers, {&mT, &gT}, StateKind::kZerosLike);
}

void RMSProp::applygrads(int) {}

// Layers and state are not copied; the clone needs its own setlayers call.
Optimizer* RMSProp::clone() {
  auto* copy = new RMSProp(lr, beta, epsilon, spare_coeff);
  copy->clip_val = clip_val;
  return copy;
}

Optimizer* RMSProp::share() {
  Optimizer* copy = clone();
  kelto::optim::mark_shared(copy, this);
  return copy;
}

// Values are positional, lr then beta. Missing entries leave the coefficient as it was, and extra
// ones are ignored.
void RMSProp::change(std::vector<float> p) {
  if (!p.empty()) lr = p[0];
  if (p.size() > 1) beta = p[1];
}
