#pragma once
// The optimizer objects of the native model framework. A network owns one,
// hands it its layers once (setlayers), clones it for its device replicas and
// forwards learning-rate changes to it. The objects hold coefficients and
// zero state tensors only: they never change parameters. The package's
// parameter updates are the rules of optim_steps.h.
#include <string>
#include <vector>

class Layer;
class Tensor;

class Optimizer {
 public:
  Optimizer();
  virtual ~Optimizer();
  virtual void setlayers(std::vector<Layer*> l);
  virtual void applygrads(int batch);
  virtual Optimizer* clone();
  virtual Optimizer* share();
  virtual void change(std::vector<float> p);

  std::string name;
  std::vector<Layer*> layers;
  bool isshared = false;
  // Copied by clone and share; read by nothing.
  float clip_val = -1.0f;
  Optimizer* orig = nullptr;
};

class SGD : public Optimizer {
 public:
  SGD(float lr, float momentum, float spare_coeff, bool nesterov);
  ~SGD() override;
  void setlayers(std::vector<Layer*> l) override;
  void applygrads(int batch) override;
  Optimizer* clone() override;
  Optimizer* share() override;
  void change(std::vector<float> p) override;

  float lr;
  float momentum;
  float spare_coeff;
  bool nesterov;
  std::vector<Tensor*> mT;
};

class Adam : public Optimizer {
 public:
  Adam(float lr, float beta1, float beta2, float epsilon, float spare_coeff, bool amsgrad);
  ~Adam() override;
  void setlayers(std::vector<Layer*> l) override;
  void applygrads(int batch) override;
  Optimizer* clone() override;
  Optimizer* share() override;
  void change(std::vector<float> p) override;

  float lr;
  float beta1;
  float beta2;
  float epsilon;
  float spare_coeff;
  bool amsgrad;
  int t = 0;
  std::vector<Tensor*> mT;
  std::vector<Tensor*> vT;
  std::vector<Tensor*> mCap;
  std::vector<Tensor*> vCap;
  std::vector<Tensor*> vCapMax;
};

class RMSProp : public Optimizer {
 public:
  RMSProp(float lr, float beta, float epsilon, float spare_coeff);
  ~RMSProp() override;
  void setlayers(std::vector<Layer*> l) override;
  void applygrads(int batch) override;
  Optimizer* clone() override;
  Optimizer* share() override;
  void change(std::vector<float> p) override;

  float lr;
  float beta;
  float epsilon;
  float spare_coeff;
  std::vector<Tensor*> mT;
  std::vector<Tensor*> gT;
};

// The three below keep the base operations: coefficients only, no state.
class AdaDelta : public Optimizer {
 public:
  AdaDelta(float lr, float beta, float epsilon, float spare_coeff);
  ~AdaDelta() override;

  float lr;
  float beta;
  float epsilon;
  float spare_coeff;
  std::vector<Tensor*> mT;
};

class Adagrad : public Optimizer {
 public:
  Adagrad(float lr, float epsilon, float spare_coeff);
  ~Adagrad() override;

  float lr;
  float epsilon;
  float spare_coeff;
  std::vector<Tensor*> mT;
};

class Adamax : public Optimizer {
 public:
  Adamax(float lr, float beta1, float beta2, float epsilon, float spare_coeff);
  ~Adamax() override;

  float lr;
  float beta1;
  float beta2;
  float epsilon;
  float spare_coeff;
  std::vector<Tensor*> mT;
};

namespace kelto {

// Each returns a new object the caller owns, made from the arguments as given.
Optimizer* sgd(float lr, float momentum, float spare_coeff, bool nesterov);
Optimizer* adam(float lr, float beta1, float beta2, float epsilon, float spare_coeff, bool amsgrad);
Optimizer* rmsprop(float lr, float beta, float epsilon, float spare_coeff);
Optimizer* adadelta(float lr, float beta, float epsilon, float spare_coeff);
Optimizer* adagrad(float lr, float epsilon, float spare_coeff);
Optimizer* adamax(float lr, float beta1, float beta2, float epsilon, float spare_coeff);

}  // namespace kelto
