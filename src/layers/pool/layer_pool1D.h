#pragma once
// One-dimensional max and average pooling over [N, C, L] float tensors. Each
// call views its tensor as [N, C, L, 1] and pools with the 2-D record, whose
// first kernel and stride values act along L.
#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer.h"
#include "layers/pool/layer_pool_common.h"

class PoolDescriptor;

class LPool1D : public LinLayer {
 public:
  LPool1D(PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LPool1D(Layer* parent, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  ~LPool1D() override;
  void mem_delta() override;
  void resize(int n) override;

  static int32_t total_layers;
  PoolDescriptor* descriptor = nullptr;

 protected:
  kelto::layers::PoolState state_;
};

// The concrete classes share everything but the pooling kind.
class LPool1DKind : public LPool1D {
 public:
  LPool1DKind(bool max, const std::vector<int>& kernel, const std::vector<int>& strides, const std::string& padding,
              std::string name, int dev, int mem_level);
  LPool1DKind(bool max, const std::vector<int>& kernel, const std::vector<int>& strides, const std::vector<int>& pads,
              std::string name, int dev, int mem_level);
  LPool1DKind(bool max, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LPool1DKind(bool max, Layer* parent, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  ~LPool1DKind() override;

  std::string plot(int flag) override;
  void forward() override;
  std::vector<Tensor*> get_fwd_cache() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  Tensor* forward_dyn(Tensor* x) override;
  // Average pooling: a copy of the last input gradient; max pooling: null.
  Tensor* backward_dyn(Tensor* y_grad) override;
  Tensor* backward_dyn(Tensor* y_grad, std::vector<Tensor*>& cache) override;
  // The gradient of the forward call on x with that call's cache (node 0, the
  // input, only; there are no parameters): the geometry is taken again from
  // x, so a later forward on another shape leaves this gradient alone.
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, std::vector<Tensor*>& cache,
                       int node) override;
  void backward() override;
  void backward(Tensor* d) override;
  // Max pooling remakes the index tensors for the last pooled geometry.
  void resize(int n) override;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

 private:
  // The gradient over x's geometry, or the latest forward's when x is null.
  Tensor* backward_of(Tensor* y_grad, Tensor* x, std::vector<Tensor*>& cache);
  bool max_;
};

class LMaxPool1D : public LPool1DKind {
 public:
  LMaxPool1D(const std::vector<int>& kernel, const std::vector<int>& strides, const std::string& padding,
             std::string name, int dev, int mem_level);
  LMaxPool1D(const std::vector<int>& kernel, const std::vector<int>& strides, const std::vector<int>& pads,
             std::string name, int dev, int mem_level);
  LMaxPool1D(PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LMaxPool1D(Layer* parent, const std::vector<int>& kernel, const std::vector<int>& strides,
             const std::string& padding, std::string name, int dev, int mem_level);
  LMaxPool1D(Layer* parent, const std::vector<int>& kernel, const std::vector<int>& strides,
             const std::vector<int>& pads, std::string name, int dev, int mem_level);
  LMaxPool1D(Layer* parent, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
};

class LAveragePool1D : public LPool1DKind {
 public:
  LAveragePool1D(const std::vector<int>& kernel, const std::vector<int>& strides, const std::string& padding,
                 std::string name, int dev, int mem_level);
  LAveragePool1D(const std::vector<int>& kernel, const std::vector<int>& strides, const std::vector<int>& pads,
                 std::string name, int dev, int mem_level);
  LAveragePool1D(PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LAveragePool1D(Layer* parent, const std::vector<int>& kernel, const std::vector<int>& strides,
                 const std::string& padding, std::string name, int dev, int mem_level);
  LAveragePool1D(Layer* parent, const std::vector<int>& kernel, const std::vector<int>& strides,
                 const std::vector<int>& pads, std::string name, int dev, int mem_level);
  LAveragePool1D(Layer* parent, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
};
