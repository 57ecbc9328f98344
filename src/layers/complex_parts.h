#pragma once
// Complex layers compute from real kernels on real and imaginary parts: the
// parts of one operand, made on first use and released with the holder, and
// the assembly of a complex result from its two real halves.
#include "layers/layer.h"

namespace kelto::layers {

class ComplexParts {
 public:
  // A null operand has null parts.
  explicit ComplexParts(Tensor* t);
  Tensor* re();
  Tensor* im();
  // re + im, the operand of the three-product complex scheme.
  Tensor* sum();
  // Zeros shaped like the operand in its real dtype.
  Tensor* zeros();

 private:
  Tensor* t_;
  TensorPtr re_, im_, sum_, zeros_;
};

// A new complex tensor re + i·im, of the precision of `like` (complex128 when
// it is complex128, else complex64).
Tensor* compose_complex(Tensor* re, Tensor* im, Tensor* like);

}  // namespace kelto::layers
