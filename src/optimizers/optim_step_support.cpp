/*
 * Checks the operands of an update rule and supplies its temporary tensors. A rule first runs the
 * checks on the original pointers, then builds RealViews, which redirects those pointers to float
 * views if the parameter is complex. Scratch tensors made after that take the redirected shape, so
 * the rule's arithmetic works on real elements.
 */
#include "optimizers/optim_step_support.h"

#include <cmath>

#include "optimizers/optim_steps.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace kelto {
namespace optim {

void refuse_device(const char* rule, const std::string& location) {
  ErrorMsg(std::string("Not same device of inputs for '") + rule + "'. ", location);
}

void refuse_dtype(const char* rule, const std::string& location) {
  ErrorMsg(std::string("Not same data type of inputs for '") + rule + "'. ", location);
}

void refuse_shape(const char* rule, const std::string& location) {
  ErrorMsg(std::string("Not same shape of inputs for '") + rule + "'. ", location);
}

void check_step_operands(const char* rule, const std::string& location, Tensor* param,
                         std::initializer_list<Tensor*> others) {
  for (Tensor* t : others) {
    if (!sameDevice(param, t)) refuse_device(rule, location);
  }
  for (Tensor* t : others) {
    if (!sameDtype(param, t)) refuse_dtype(rule, location);
  }
  for (Tensor* t : others) {
    if (!sameShape(param, t)) refuse_shape(rule, location);
  }
  // Testing the parameter is enough, since the others already share its dtype.
  if (!param->isFloatingType() && !param->isComplexType()) {
    ErrorMsg(std::string("'") + rule + "' only supports float or complex.");
  }
}

TensorPtr scratch_copy(Tensor* t) {
  TensorPtr copy(Tensor::empty_templates(t->options));
  copyTensor(t, copy.get());
  return copy;
}

TensorPtr scratch_square(Tensor* t) {
  TensorPtr square = scratch_copy(t);
  square->square_inplace_templates();
  return square;
}

RealViews::RealViews(Tensor* param, std::initializer_list<Tensor**> operands) {
  if (!param->isComplexType()) return;
  for (Tensor** operand : operands) {
    // views_ owns the view objects, so the redirected pointers are valid only while this object
    // lives.
    views_.emplace_back(_view_as_real_physical(*operand));
    *operand = views_.back().get();
  }
}

// For example, beta 0.9 and t = 2 give 0.19.
float bias_correction(float beta, int t) {
  return static_cast<float>(1.0 - std::pow(static_cast<double>(beta), static_cast<double>(t)));
}

}  // namespace optim
}  // namespace kelto
