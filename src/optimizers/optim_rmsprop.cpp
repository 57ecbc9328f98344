// RMSProp.
#include "optimizers/optim_step_support.h"
#include "optimizers/optim_steps.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace kelto {

void rmsprop_step(Tensor* param, Tensor* grad, float lr, float beta, float epsilon, Tensor* mT) {
  optim::check_step_operands("rmsprop_step", KELTO_HERE, param, {grad, mT});
  optim::RealViews views(param, {&param, &grad, &mT});

  optim::TensorPtr scratch = optim::scratch_square(grad);
  // The new mean is formed in scratch and saved to mT before the root. From zero state with beta
  // 0.9 and gradient 2 it is 0.4, giving a step of about 3.16 lr.
  add(beta, mT, 1.0f - beta, scratch.get(), scratch.get(), 0);
  copyTensor(scratch.get(), mT);
  // Epsilon is added after the root.
  scratch->sqrt_inplace_templates();
  scratch->add_scalar_inplace_templates<float>(epsilon);
  div(grad, scratch.get(), scratch.get(), 0);
  add(-lr, scratch.get(), 1.0f, param, param, 0);
}

}  // namespace kelto
