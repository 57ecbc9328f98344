#pragma once
// Batch, layer and group normalisation layers, and the matrix routines layer
// normalisation computes with.
#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer.h"

// Hands out the three gradients of one backward computation (input, scale,
// shift). A result stays the layer's until it is handed out; asking again for
// one already handed out computes anew, so no tensor is handed out twice.
class GradientTriple {
 public:
  ~GradientTriple();
  // Whether `node` needs a new computation.
  bool needs_compute(int calls, int node) const;
  // Releases the results not handed out and takes the new ones.
  void replace(Tensor* dx, Tensor* dgamma, Tensor* dbeta);
  Tensor* hand_out(int node);
  Tensor* peek(int node) const { return results_[node]; }

 private:
  Tensor* results_[3] = {nullptr, nullptr, nullptr};
  bool handed_[3] = {false, false, false};
};

class LBatchNorm : public LinLayer {
 public:
  LBatchNorm(float momentum, float epsilon, bool affine, std::string name, int dev, int mem_level);
  LBatchNorm(Layer* parent, float momentum, float epsilon, bool affine, std::string name, int dev, int mem_level);
  ~LBatchNorm() override;

  void initialize() override;
  void resize(int n) override;
  int get_trainable_params_count() override;
  std::string plot(int flag) override;
  void forward() override;
  Tensor* get_saved_var() override;
  Tensor* get_saved_opa() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* grad, std::vector<Tensor*>& fwd_cache,
                       int node) override;
  std::vector<Tensor*> get_fwd_cache() override;
  Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x, bool mode, Tensor* global_mean,
                      Tensor* global_variance) override;
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* grad, Tensor* opa, Tensor* var, int node) override;
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* grad, int node) override;
  void backward() override;
  void backward(Tensor* d) override;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

  void reallocate_input(Tensor* x);
  void create_or_set_bn_layer_local_var();
  void init_cudnn_desc(Tensor* a, Tensor* b);
  int destroy_cudnn_desc();

  static int32_t total_layers;
  float momentum = 0.99f;
  float epsilon = 1e-5f;
  bool affine = true;
  Tensor* running_mean = nullptr;
  Tensor* running_var = nullptr;
  Tensor* saved_mean = nullptr;
  Tensor* saved_var = nullptr;
  Tensor* gamma = nullptr;
  Tensor* beta = nullptr;
  Tensor* gamma_grad = nullptr;
  Tensor* beta_grad = nullptr;
  Tensor* saved_opa = nullptr;
  Tensor* work_a = nullptr;
  Tensor* work_b = nullptr;
  int32_t backward_calls = 0;
  bool input_was_3d = false;
  std::vector<int64_t> channel_shape;

 private:
  GradientTriple results_;
};

class LLayerNorm : public LinLayer {
 public:
  LLayerNorm(bool affine, float epsilon, std::string name, int dev, int mem_level);
  LLayerNorm(Layer* parent, float epsilon, bool affine, std::string name, int dev, int mem_level);
  ~LLayerNorm() override;

  void initialize() override;
  void resize(int n) override;
  int get_trainable_params_count() override;
  std::string plot(int flag) override;
  void forward() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x, bool mode) override;
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* grad, int node) override;
  void backward() override;
  using LinLayer::backward;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

  static int32_t total_layers;
  float epsilon = 1e-5f;
  bool affine = true;
  Tensor* sample_mean = nullptr;
  Tensor* sample_std = nullptr;
  Tensor* gamma = nullptr;
  Tensor* beta = nullptr;
  Tensor* gamma_grad = nullptr;
  Tensor* beta_grad = nullptr;
  Tensor* normalised = nullptr;
  int32_t backward_calls = 0;

 private:
  // [N, F] normalisation of `x` (already viewed as a matrix) into `y`.
  void normalise_rows(Tensor* x, Tensor* y, Tensor* scale, Tensor* shift);
  GradientTriple results_;
  // share copies refer to the source's statistics without owning them.
  bool owns_statistics_ = true;
};

// Graph-style group normalisation over [N, C, H, W] in `groups` channel
// groups: it sizes its buffers and parameters from the parent's output.
class LGroupNorm : public LinLayer {
 public:
  LGroupNorm(Layer* parent, int groups, float epsilon, bool affine, std::string name, int dev, int mem_level);
  ~LGroupNorm() override;

  void initialize() override;
  void resize(int n) override;
  int get_trainable_params_count() override;
  std::string plot(int flag) override;
  void forward() override;
  void backward() override;
  using LinLayer::backward;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

  static int32_t total_layers;
  float epsilon = 1e-3f;
  bool affine = true;
  int32_t groups = 1;
  Tensor* group_mean = nullptr;
  Tensor* group_var = nullptr;
  Tensor* gamma = nullptr;
  Tensor* beta = nullptr;
  Tensor* gamma_grad = nullptr;
  Tensor* beta_grad = nullptr;
  Tensor* normalised = nullptr;
  std::vector<int64_t> stat_shape;
};

// Per-row and per-column broadcasts and means of a 2-D tensor through matrix
// products with a ones vector (see the layer normalisation).
void rsum_t(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis);
void rdiff_templates(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis);
void rmult_t(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis);
void rdiv_templates(Tensor* A, Tensor* v, Tensor* ones, Tensor* tmp, int axis);
void cmean_templates(Tensor* A, Tensor* out, Tensor* ones, int axis);
void BN_forward_t(Tensor* A, Tensor* mean, Tensor* std, Tensor* running_mean, Tensor* running_var, float momentum,
                  float epsilon, int training);
void BN_backward_t(Tensor* G, Tensor* std, Tensor* xhat);
