// Adamax: Adam with the exponentially weighted infinity norm.
#include <cmath>

#include "optimizers/optim_step_support.h"
#include "optimizers/optim_steps.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace kelto {

void adam_max_step(Tensor* param, Tensor* grad, float lr, float beta1, float beta2, float epsilon, int t, Tensor* mT,
                   Tensor* vT) {
  optim::check_step_operands("adam_max_step", KELTO_HERE, param, {grad, mT, vT});
  optim::RealViews views(param, {&param, &grad, &mT, &vT});

  add(beta1, mT, 1.0f - beta1, grad, mT, 0);
  // The views are already in place, so a complex gradient gives the size of each part and not its
  // modulus.
  optim::TensorPtr scratch(grad->abs_templates());
  // Decaying first lets an old peak fade: with vT 10, beta2 0.9 and gradient 4, the new vT is 9.
  vT->mult_scalar_inplace_templates<float>(beta2);
  maximum_templates(vT, scratch.get(), vT);
  // Only the first moment needs bias correction, folded into the step size; t must be at least 1
  // or the divisor is zero.
  const float step_size = static_cast<float>(static_cast<double>(lr) /
                                             (1.0 - std::pow(static_cast<double>(beta1), static_cast<double>(t))));
  copyTensor(vT, scratch.get());
  scratch->add_scalar_inplace_templates<float>(epsilon);
  div(mT, scratch.get(), scratch.get(), 0);
  add(-step_size, scratch.get(), 1.0f, param, param, 0);
}

}  // namespace kelto
