#pragma once
// Native losses: a scalar loss of (target, output) and its gradient with
// respect to the output. Tensors are borrowed; every returned tensor is new
// and owned by the caller.
#include <string>

class Tensor;

// The base class stands for the absence of a loss: it computes nothing.
class Loss {
 public:
  explicit Loss(std::string name);
  Loss(const Loss& other) = default;
  // Copies the other loss's name only; this object's arithmetic stays its own.
  Loss& operator=(const Loss& other);
  virtual ~Loss() = default;

  // The base returns this very object; subclasses a new object of their class.
  virtual Loss* clone();
  virtual Tensor* loss_backward(Tensor* target, Tensor* output, Tensor* grad);
  virtual Tensor* loss_forward(Tensor* target, Tensor* output);

  std::string name;
};

class LMeanSquaredError : public Loss {
 public:
  LMeanSquaredError();
  Loss* clone() override;
  Tensor* loss_backward(Tensor* target, Tensor* output, Tensor* grad) override;
  Tensor* loss_forward(Tensor* target, Tensor* output) override;
};

// The three below forward to the NN operator front ends unchanged.
class LBinaryCrossEntropy : public Loss {
 public:
  LBinaryCrossEntropy();
  Loss* clone() override;
  Tensor* loss_backward(Tensor* target, Tensor* output, Tensor* grad) override;
  Tensor* loss_forward(Tensor* target, Tensor* output) override;
};

class LSoftCrossEntropy : public Loss {
 public:
  LSoftCrossEntropy();
  Loss* clone() override;
  Tensor* loss_backward(Tensor* target, Tensor* output, Tensor* grad) override;
  Tensor* loss_forward(Tensor* target, Tensor* output) override;
};

class LNLL_Loss : public Loss {
 public:
  LNLL_Loss();
  Loss* clone() override;
  Tensor* loss_backward(Tensor* target, Tensor* output, Tensor* grad) override;
  Tensor* loss_forward(Tensor* target, Tensor* output) override;
};

namespace kelto {

// A new loss for an exact name (see loss.cpp), or null for an unknown one.
Loss* getLoss(std::string name);

}  // namespace kelto
