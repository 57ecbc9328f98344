#pragma once
// The in-place update rules the package optimizers call once per parameter
// and step. The caller owns the parameter, its gradient and every state
// tensor (zeros of the parameter's shape, dtype and device before the first
// step) and counts the steps from 1; the rules keep nothing between calls.
// Parameters may be float32, float64, complex64 or complex128; a complex
// parameter updates exactly as the float pair of its real and imaginary parts.
class Tensor;

namespace kelto {

// Adam; with `if_amsgrad`, `maxvcap` keeps the running maximum of the
// bias-corrected second moment (it is not read otherwise and may be null).
void adam_step(Tensor* params, Tensor* grad, float lr, float beta1, float beta2, float epsilon, int t, Tensor* mT,
               Tensor* vT, Tensor* maxvcap, bool if_amsgrad);
// Adamax: vT is the exponentially weighted infinity norm.
void adam_max_step(Tensor* param, Tensor* grad, float lr, float beta1, float beta2, float epsilon, int t, Tensor* mT,
                   Tensor* vT);
// Adadelta: mT the running mean of squared gradients, aT of squared steps.
void adam_delta_step(Tensor* param, Tensor* grad, float lr, float beta, float epsilon, Tensor* mT, Tensor* aT);
// Adagrad: mT the sum of squared gradients.
void adam_grad_step(Tensor* param, Tensor* grad, float lr, float epsilon, Tensor* mT);
// RMSProp: mT the running mean of squared gradients.
void rmsprop_step(Tensor* param, Tensor* grad, float lr, float beta, float epsilon, Tensor* mT);
// SGD with momentum (mT the velocity), optionally Nesterov.
void sgd_step(Tensor* param, Tensor* grad, float lr, Tensor* mT, float momentum, bool nesterov);

// A float view [..., 2] (real, imaginary) of a complex tensor's storage, and
// the complex view of a float tensor whose last extent is 2. Both share the
// elements; the caller owns the returned object, which releases only its
// reference to the storage.
Tensor* _view_as_real_physical(const Tensor* t);
Tensor* view_as_complex(const Tensor* t);

}  // namespace kelto
