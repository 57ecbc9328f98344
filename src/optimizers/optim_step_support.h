#pragma once
// What the update rules share: the operand checks, scratch copies and the
// real views a complex parameter is updated through.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tensor/tensor.h"

namespace kelto {
namespace optim {

using TensorPtr = std::unique_ptr<Tensor>;

// The device, dtype, shape and kind checks of a rule, in that order; `rule`
// names it in the messages and `location` is where the rule made the check.
// Each of `others` must match the parameter.
void check_step_operands(const char* rule, const std::string& location, Tensor* param,
                         std::initializer_list<Tensor*> others);
[[noreturn]] void refuse_device(const char* rule, const std::string& location);
[[noreturn]] void refuse_dtype(const char* rule, const std::string& location);
[[noreturn]] void refuse_shape(const char* rule, const std::string& location);

// A new tensor of t's shape, dtype and device holding a copy of t.
TensorPtr scratch_copy(Tensor* t);
// A new tensor holding t squared element by element.
TensorPtr scratch_square(Tensor* t);

// When the parameter is complex, replaces each operand pointer by a real view
// of it for as long as this object lives; real parameters are left alone.
class RealViews {
 public:
  RealViews(Tensor* param, std::initializer_list<Tensor**> operands);
  bool active() const { return !views_.empty(); }

 private:
  std::vector<TensorPtr> views_;
};

// 1 - beta^t in double precision, rounded to single precision.
float bias_correction(float beta, int t);

}  // namespace optim
}  // namespace kelto
