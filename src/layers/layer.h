#pragma once
// The polymorphic base of every native layer. One object serves two styles:
// the dynamic style (forward_dyn / backward_dyn take parameters, inputs and
// gradients as arguments and return new tensors the caller owns) and the
// graph style of the native model framework (tensors, links and parameter
// lists stored in the layer).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Tensor;
class Net;

class Layer {
 public:
  Layer(std::string name, int dev, int mem_level);
  // Member-wise copy of the base part. The copy points at the other layer's
  // tensors, so it is marked as owning none of them.
  Layer(const Layer& other);
  Layer& operator=(const Layer&) = delete;

  virtual ~Layer();
  virtual void initialize();
  virtual void info();
  virtual void reset();
  virtual void mem_delta_parent();
  virtual void mem_delta();
  virtual void free_delta();
  virtual void copy(Layer* other);
  virtual void resize(int n);
  virtual void setTrainable(bool value);
  virtual int get_trainable_params_count();
  virtual void zeroGrads();
  virtual std::string plot(int flag);
  virtual void addchild(Layer* child);
  virtual void addparent(Layer* parent);
  virtual void forward();
  virtual Tensor* get_saved_var();
  virtual Tensor* get_saved_opa();
  virtual Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, std::vector<Tensor*>& fwd_cache,
                               int node);
  virtual std::vector<Tensor*> get_fwd_cache();
  virtual Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x);
  virtual Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x, bool mode, Tensor* global_mean,
                              Tensor* global_variance);
  virtual Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x, bool mode);
  virtual Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, Tensor* opa, Tensor* var, int node);
  virtual Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node);
  virtual Tensor* forward_dyn(Tensor* x);
  virtual Tensor* backward_dyn(Tensor* y_grad);
  virtual Tensor* backward_dyn(Tensor* y_grad, std::vector<Tensor*>& mp_cache_indice);
  virtual Tensor* backward_dyn(Tensor* y_grad, Tensor* y, Tensor* x);
  virtual void backward();
  virtual void update_deltas(Tensor* delta_y, Tensor* delta_x);
  virtual void backward(Tensor* d);
  virtual void update_weights(Tensor* w, Tensor* b);
  virtual void update_weights(std::vector<Tensor*> weights);
  virtual void accumulate_accumulated_gradients(Tensor* gw, Tensor* gb);
  virtual void reset_accumulated_gradients();
  virtual void apply_accumulated_gradients();
  virtual Layer* share(int index, int batch, std::vector<Layer*> parents);
  virtual Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev);
  virtual void enable_distributed();
  virtual Tensor* get_gw();
  virtual Tensor* get_gb();
  virtual Tensor* get_gx();

  void set_detach();
  void check_target();
  void set_mem_level(int level);
  void detach(Layer* child);
  void setmode(int value);
  std::vector<int64_t> getShape();
  void increase_reference_counter();
  int32_t decrease_and_get_reference_counter();

  int32_t reference_counter = 0;
  std::string name;
  Tensor* input = nullptr;
  Tensor* output = nullptr;
  Tensor* target = nullptr;
  Tensor* delta = nullptr;
  Tensor* input_delta = nullptr;
  Layer* source_layer = nullptr;
  bool trainable = true;
  int32_t mem_level = 0;
  bool shared_params = false;
  bool distributed = false;
  std::vector<Tensor*> params;
  std::vector<Tensor*> grads;
  std::vector<Tensor*> acc_grads;
  std::vector<Layer*> parents;
  std::vector<Layer*> children;
  std::vector<Layer*> copies;
  int32_t mode = 1;
  int32_t dev = 0;
  int32_t parent_count = 0;
  int32_t child_count = 0;
  bool detached = false;
  int32_t verbosity = 0;
  bool not_owner = false;
  // What the model framework keeps per layer: the option code (dtype and
  // device slot) of the buffers the layer makes from its device alone, the
  // network that owns the layer, and whether its output feeds a softmax loss.
  int32_t option = 0;
  Net* net = nullptr;
  int32_t softmax_output = 0;
};

// A layer with at most one parent: the base of every concrete layer.
class LinLayer : public Layer {
 public:
  LinLayer(std::string name, int dev, int mem_level);
  ~LinLayer() override;
  std::string plot(int flag) override;
  void addchild(Layer* child) override;
  void addparent(Layer* parent) override;
  void forward() override;
  void backward() override;
  using Layer::backward;
  void update_weights(Tensor* w, Tensor* b) override;
  using Layer::update_weights;
  void accumulate_accumulated_gradients(Tensor* gw, Tensor* gb) override;
  void reset_accumulated_gradients() override;
  void apply_accumulated_gradients() override;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;
  void enable_distributed() override;
};

// A layer with any number of parents.
class MLayer : public Layer {
 public:
  MLayer(std::string name, int dev, int mem_level);
  ~MLayer() override;
  std::string plot(int flag) override;
  void addchild(Layer* child) override;
  void addparent(Layer* parent) override;
  void forward() override;
  void backward() override;
  using Layer::backward;
  Layer* share(int index, int batch, std::vector<Layer*> parents) override;
  Layer* clone(int index, int batch, std::vector<Layer*> parents, int dev) override;
};

namespace kelto::layers {

// An empty name becomes the prefix followed by the advanced counter.
std::string default_name(const std::string& name, const std::string& prefix, int32_t& counter);
// The Graphviz node statement of a layer.
std::string plot_node(const std::string& name, const std::string& colour);
// "share_" + index + name.
std::string share_name(int index, const std::string& name);
// Refuses a missing tensor argument before any kernel can read it.
void require(const Tensor* t, const char* what, const char* layer);
// The first parent of a copy; refuses an empty list.
Layer* first_parent(const std::vector<Layer*>& parents, const char* layer);
// The parent constructor's linking order: the parent adds the child, then the
// child its parent, and the child reads the parent's output.
void link_under(LinLayer* child, Layer* parent);
// Owns a temporary tensor until the end of the scope.
using TensorPtr = std::unique_ptr<Tensor>;

}  // namespace kelto::layers

namespace kelto::layers {

// Views a caller's tensor with another shape for the scope and gives it back
// its own shape on every exit, exceptions included.
class ScopedView {
 public:
  ScopedView(Tensor* t, const std::vector<int64_t>& view);
  ~ScopedView();
  ScopedView(const ScopedView&) = delete;
  ScopedView& operator=(const ScopedView&) = delete;

 private:
  Tensor* t_;
  std::vector<int64_t> saved_;
};

}  // namespace kelto::layers

namespace kelto::layers {

// Copies the values of src into dst, refusing a different element type or
// count (the copy moves raw elements).
void copy_values(Tensor* src, Tensor* dst);

}  // namespace kelto::layers
