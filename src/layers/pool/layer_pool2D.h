/*
 * Declares the layers in three levels: a base that holds the record and the state kept between
 * calls, a middle class that adds the pooling kind and the forward and backward steps, and two
 * leaf classes that add constructors only. Control enters through a leaf object, runs in the
 * middle class and works on the base's record. Forward and backward share that record, so calls on
 * one layer must not overlap.
 */
#pragma once
// Two-dimensional max and average pooling over [N, C, H, W] float tensors.
#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer.h"
#include "layers/pool/layer_pool_common.h"

class PoolDescriptor;

// Each constructor takes over the record it is given, so a record must come from new and serve one
// layer only.
class LPool : public LinLayer {
 public:
  LPool(PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  // Needs a parent whose output has four dimensions. On failure the record is already deleted, so
  // the caller must not touch it again.
  LPool(Layer* parent, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  ~LPool() override;
  void mem_delta() override;
  void resize(int n) override;

  // One counter for max and average layers together, used to number layers created without a name.
  static int32_t total_layers_nums;
  // Owned, and deleted by the destructor; the gradient tensors it points at during a backward call
  // are borrowed.
  PoolDescriptor* descriptor = nullptr;

 protected:
  // Protected so that LPool2DKind can pass it to the shared helpers, which write it in forward and
  // read it in backward.
  kelto::layers::PoolState state_;
};

// The concrete classes share everything but the pooling kind.
class LPool2DKind : public LPool {
 public:
  LPool2DKind(bool max, const std::vector<int>& kernel, const std::vector<int>& strides, const std::string& padding,
              std::string name, int dev, int mem_level);
  LPool2DKind(bool max, const std::vector<int>& kernel, const std::vector<int>& strides, const std::vector<int>& pads,
              std::string name, int dev, int mem_level);
  LPool2DKind(bool max, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LPool2DKind(bool max, Layer* parent, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  ~LPool2DKind() override;

  std::string plot(int flag) override;
  void forward() override;
  // For max pooling, the column indices and then the row indices, as new tensors the caller must
  // delete, or an empty vector when there are none. Average pooling gives two nulls.
  std::vector<Tensor*> get_fwd_cache() override;
  using Layer::forward_dyn;
  using Layer::backward_dyn;
  // Declaring this overload would hide the base class's other ones; the using declarations above
  // keep them callable.
  Tensor* forward_dyn(Tensor* x) override;
  Tensor* backward_dyn(Tensor* y_grad) override;
  // Uses the geometry and element type of the latest forward. Max pooling raises an error unless
  // the cache has exactly two non-null entries; average pooling does not read it.
  Tensor* backward_dyn(Tensor* y_grad, std::vector<Tensor*>& cache) override;
  // The gradient of the forward call on x with that call's cache (node 0, the
  // input, only; there are no parameters): the geometry is taken again from
  // x, so a later forward on another shape leaves this gradient alone.
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, std::vector<Tensor*>& cache,
                       int node) override;
  void backward() override;
  void backward(Tensor* d) override;
  // The batch argument is ignored here and in clone.
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;

 private:
  // The gradient over x's geometry, or the latest forward's when x is null.
  Tensor* backward_of(Tensor* y_grad, Tensor* x, std::vector<Tensor*>& cache);
  Layer* copy_under(const std::string& copy_name, const std::vector<Layer*>& parents, int dev);
  // Set at construction and not changed later; it selects the kernel, the error text and the class
  // of a copy.
  bool max_;
};

// Its backward cannot run from the gradient alone: it needs the index pair saved after the
// matching forward.
class LMaxPool2D : public LPool2DKind {
 public:
  LMaxPool2D(const std::vector<int>& kernel, const std::vector<int>& strides, const std::string& padding,
             std::string name, int dev, int mem_level);
  LMaxPool2D(const std::vector<int>& kernel, const std::vector<int>& strides, const std::vector<int>& pads,
             std::string name, int dev, int mem_level);
  LMaxPool2D(PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LMaxPool2D(Layer* parent, const std::vector<int>& kernel, const std::vector<int>& strides,
             const std::string& padding, std::string name, int dev, int mem_level);
  LMaxPool2D(Layer* parent, const std::vector<int>& kernel, const std::vector<int>& strides,
             const std::vector<int>& pads, std::string name, int dev, int mem_level);
  LMaxPool2D(Layer* parent, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
};

// Its backward needs no indices, so the pair of nulls from get_fwd_cache can be passed straight
// back.
class LAveragePool2D : public LPool2DKind {
 public:
  LAveragePool2D(const std::vector<int>& kernel, const std::vector<int>& strides, const std::string& padding,
                 std::string name, int dev, int mem_level);
  LAveragePool2D(const std::vector<int>& kernel, const std::vector<int>& strides, const std::vector<int>& pads,
                 std::string name, int dev, int mem_level);
  LAveragePool2D(PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
  LAveragePool2D(Layer* parent, const std::vector<int>& kernel, const std::vector<int>& strides,
                 const std::string& padding, std::string name, int dev, int mem_level);
  LAveragePool2D(Layer* parent, const std::vector<int>& kernel, const std::vector<int>& strides,
                 const std::vector<int>& pads, std::string name, int dev, int mem_level);
  LAveragePool2D(Layer* parent, PoolDescriptor* descriptor, std::string name, int dev, int mem_level);
};
