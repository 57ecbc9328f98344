// SGD with momentum, optionally Nesterov. Complex parameters are updated
// directly: every operation here is linear.
#include "optimizers/optim_step_support.h"
#include "optimizers/optim_steps.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace kelto {

void sgd_step(Tensor* param, Tensor* grad, float lr, Tensor* mT, float momentum, bool nesterov) {
  optim::check_step_operands("sgd_step", KELTO_HERE, param, {grad, mT});
  add(momentum, mT, -lr, grad, mT, 0);
  if (nesterov) {
    add(momentum, mT, 1.0f, param, param, 0);
    add(-lr, grad, 1.0f, param, param, 0);
  } else {
    add(1.0f, param, 1.0f, mT, param, 0);
  }
}

}  // namespace kelto
