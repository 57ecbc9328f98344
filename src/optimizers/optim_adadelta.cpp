// Adadelta.
#include "optimizers/optim_step_support.h"
#include "optimizers/optim_steps.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace kelto {

void adam_delta_step(Tensor* param, Tensor* grad, float lr, float beta, float epsilon, Tensor* mT, Tensor* aT) {
  optim::check_step_operands("adam_delta_step", KELTO_HERE, param, {grad, mT, aT});
  // RealViews overwrites param with a float view, so the complex pointer is saved first for the
  // final update.
  Tensor* const complex_param = param;
  optim::RealViews views(param, {&param, &grad, &mT, &aT});

  optim::TensorPtr rms_grad = optim::scratch_square(grad);
  add(beta, mT, 1.0f - beta, rms_grad.get(), mT, 0);
  // The mean is copied out before epsilon and the root, so mT stays a plain average.
  copyTensor(mT, rms_grad.get());
  rms_grad->add_scalar_inplace_templates<float>(epsilon);
  rms_grad->sqrt_inplace_templates();
  // The step uses the squared-step average from before this step.
  optim::TensorPtr delta = optim::scratch_copy(aT);
  delta->add_scalar_inplace_templates<float>(epsilon);
  delta->sqrt_inplace_templates();
  mult(delta.get(), grad, delta.get(), 0);
  div(delta.get(), rms_grad.get(), delta.get(), 0);
  if (views.active()) {
    // delta has the float shape [..., 2] here; its complex view matches the saved parameter and
    // shares delta's elements.
    optim::TensorPtr complex_delta(view_as_complex(delta.get()));
    add(-lr, complex_delta.get(), 1.0f, complex_param, complex_param, 0);
  } else {
    add(-lr, delta.get(), 1.0f, param, param, 0);
  }
  // The average takes the step before lr scales it. With beta 0.9, epsilon 1e-6, zero states and
  // gradient 2, mT is 0.4, delta about 0.00316 and aT becomes about 1e-6.
  delta->square_inplace_templates();
  add(1.0f - beta, delta.get(), beta, aT, aT, 0);
}

}  // namespace kelto
