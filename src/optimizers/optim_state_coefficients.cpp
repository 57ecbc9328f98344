// The optimizer objects that keep only their coefficients: they inherit the
// base operations, so setlayers leaves their state lists empty.
#include "optimizers/optim.h"
#include "optimizers/optim_state.h"

AdaDelta::AdaDelta(float lr_in, float beta_in, float epsilon_in, float spare_coeff_in)
    : lr(lr_in), beta(beta_in), epsilon(epsilon_in), spare_coeff(spare_coeff_in) {}
AdaDelta::~AdaDelta() { kelto::optim::free_states({&mT}); }

Adagrad::Adagrad(float lr_in, float epsilon_in, float spare_coeff_in)
    : lr(lr_in), epsilon(epsilon_in), spare_coeff(spare_coeff_in) {}
Adagrad::~Adagrad() { kelto::optim::free_states({&mT}); }

Adamax::Adamax(float lr_in, float beta1_in, float beta2_in, float epsilon_in, float spare_coeff_in)
    : lr(lr_in), beta1(beta1_in), beta2(beta2_in), epsilon(epsilon_in), spare_coeff(spare_coeff_in) {}
Adamax::~Adamax() { kelto::optim::free_states({&mT}); }
