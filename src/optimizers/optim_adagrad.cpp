// Adagrad.
#include "optimizers/optim_step_support.h"
#include "optimizers/optim_steps.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace kelto {

void adam_grad_step(Tensor* param, Tensor* grad, float lr, float epsilon, Tensor* mT) {
  optim::check_step_operands("adam_grad_step", KELTO_HERE, param, {grad, mT});
  optim::RealViews views(param, {&param, &grad, &mT});

  optim::TensorPtr scratch = optim::scratch_square(grad);
  // The sum only grows, so steps shrink: gradients 3 then 4 give 25, root 5, and a second step of
  // about 0.8 lr.
  mT->add_tensor_inplace_templates(scratch.get());
  // The copy takes epsilon and the root, which keeps mT the bare sum.
  copyTensor(mT, scratch.get());
  scratch->add_scalar_inplace_templates<float>(epsilon);
  scratch->sqrt_inplace_templates();
  div(grad, scratch.get(), scratch.get(), 0);
  add(-lr, scratch.get(), 1.0f, param, param, 0);
}

}  // namespace kelto
