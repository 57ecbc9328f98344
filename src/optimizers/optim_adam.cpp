// Adam, optionally with the AMSGrad maximum of the second moment.
#include "optimizers/optim_step_support.h"
#include "optimizers/optim_steps.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

namespace kelto {

void adam_step(Tensor* params, Tensor* grad, float lr, float beta1, float beta2, float epsilon, int t, Tensor* mT,
               Tensor* vT, Tensor* maxvcap, bool if_amsgrad) {
  constexpr const char* kRule = "adam_step";
  // maxvcap is left out of this check because it may be null without AMSGrad.
  optim::check_step_operands(kRule, KELTO_HERE, params, {grad, mT, vT});
  if (if_amsgrad) {
    // A complex parameter fails one of the first two tests: AMSGrad is real only.
    if (maxvcap == nullptr || !maxvcap->isFloatingType()) ErrorMsg("'adam_step_with_grad' only supports float.");
    if (!sameDevice(params, maxvcap)) optim::refuse_device(kRule, KELTO_HERE);
    if (!sameDtype(params, maxvcap)) optim::refuse_dtype(kRule, KELTO_HERE);
    if (!sameShape(mT, maxvcap)) optim::refuse_shape(kRule, KELTO_HERE);
  }
  optim::RealViews views(params, {&params, &grad, &mT, &vT});

  add(beta1, mT, 1.0f - beta1, grad, mT, 0);
  // This scratch holds the squared gradient first and is reused for the quotient below.
  optim::TensorPtr step = optim::scratch_square(grad);
  add(beta2, vT, 1.0f - beta2, step.get(), vT, 0);
  optim::TensorPtr m_hat = optim::scratch_copy(mT);
  // The correction undoes the pull of the zero start: at t = 1 with beta1 0.9, mT is 0.1 of the
  // gradient and the divisor 0.1 restores it. A t of 0 would make the divisor zero, so steps count
  // from 1.
  m_hat->div_scalar_inplace_templates<float>(optim::bias_correction(beta1, t));
  optim::TensorPtr v_hat = optim::scratch_copy(vT);
  v_hat->div_scalar_inplace_templates<float>(optim::bias_correction(beta2, t));
  if (if_amsgrad) {
    // The maximum is taken over corrected values and copied back, so epsilon and the root below
    // never reach maxvcap.
    maximum_templates(v_hat.get(), maxvcap, maxvcap);
    copyTensor(maxvcap, v_hat.get());
  }
  // Epsilon goes in before the root here, unlike in rmsprop_step.
  v_hat->add_scalar_inplace_templates<float>(epsilon);
  v_hat->sqrt_inplace_templates();
  div(m_hat.get(), v_hat.get(), step.get(), 0);
  add(-lr, step.get(), 1.0f, params, params, 0);
}

}  // namespace kelto
