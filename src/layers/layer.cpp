/*
 * Provides the state, graph links and cleanup that the native layers share. Linking works in both
 * directions: the parent records the child, the child records the parent, and the child's input
 * becomes the same pointer as the parent's output, with no copy made. The virtual methods here
 * mostly do nothing or return null, so a derived layer overrides just the calls it supports. The
 * flags not_owner and shared_params decide what the destructor frees. Methods that size something
 * from the output, such as mem_delta() and check_target(), raise an error until the output exists.
 */
#include "layers/layer.h"

#include <algorithm>
#include <iostream>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace kelto::layers {

// A given name leaves the counter alone. The counter advances before it is used, so with prefix
// "layernorm" and a counter of 0 the first unnamed layer becomes "layernorm1".
std::string default_name(const std::string& name, const std::string& prefix, int32_t& counter) {
  if (!name.empty()) return name;
  ++counter;
  return prefix + std::to_string(counter);
}

std::string plot_node(const std::string& name, const std::string& colour) {
  return name + " [label=\"" + name + "\",style=filled,fontsize=12,fillcolor=" + colour + ",shape=box]";
}

std::string share_name(int index, const std::string& name) { return "share_" + std::to_string(index) + name; }

void require(const Tensor* t, const char* what, const char* layer) {
  if (t == nullptr) kelto::ErrorMsg(std::string(layer) + " needs a tensor for " + what + ", got None.");
  // A default handle has neither typed storage nor a float buffer (nor the
  // records layers size their outputs from).
  if (!t->storage && t->float_data == nullptr) t->getRawData();
}

Layer* first_parent(const std::vector<Layer*>& parents, const char* layer) {
  // The emptiness test has to come first, because parents[0] may not be read on an empty list.
  if (parents.empty() || parents[0] == nullptr)
    kelto::ErrorMsg(std::string(layer) + " copies need a parent layer.");
  return parents[0];
}

void link_under(LinLayer* child, Layer* parent) {
  parent->addchild(child);
  // The qualified call skips virtual dispatch, so the one-parent rule of LinLayer applies whatever
  // the child's class overrides.
  child->LinLayer::addparent(parent);
  child->input = parent->output;
}

}  // namespace kelto::layers

namespace {

// Graph-style buffers made from a device alone take the layer's working
// element type: that of the tensor they mirror.
Tensor* zeros_shaped_like(Tensor* model, int64_t device) {
  return Tensor::zeros_with_dtypes(model->shape, device, model->dtype);
}

// Takes the pointer by reference so that the caller's own field becomes null. A second call on the
// same field then deletes nothing.
void free_tensor(Tensor*& t) {
  delete t;
  t = nullptr;
}

void print_tensor(Tensor* t) {
  if (t == nullptr) {
    std::cout << "None\n";
  } else {
    t->info();
  }
}

}  // namespace

Layer::Layer(std::string name_in, int dev_in, int mem_level_in)
    : name(std::move(name_in)),
      mem_level(mem_level_in),
      dev(dev_in),
      option(Tensor::option_code(kelto::kFloat32, dev_in)) {}

// Tensor pointers and links are copied as they are, but the parents and children are not told
// about the new object, so their lists still name just the original.
Layer::Layer(const Layer& other)
    : reference_counter(other.reference_counter),
      name(other.name),
      input(other.input),
      output(other.output),
      target(other.target),
      delta(other.delta),
      input_delta(other.input_delta),
      source_layer(other.source_layer),
      trainable(other.trainable),
      mem_level(other.mem_level),
      shared_params(true),
      distributed(other.distributed),
      params(other.params),
      grads(other.grads),
      acc_grads(other.acc_grads),
      parents(other.parents),
      children(other.children),
      copies(other.copies),
      mode(other.mode),
      dev(other.dev),
      parent_count(other.parent_count),
      child_count(other.child_count),
      detached(other.detached),
      verbosity(other.verbosity),
      not_owner(true),
      option(other.option),
      net(other.net),
      softmax_output(other.softmax_output) {}

// The input is not freed, since linking makes it the parent's output. The parameter lists need
// both flags clear: a layer may own its output and still borrow its parameters from another layer.
Layer::~Layer() {
  if (!not_owner) {
    free_tensor(output);
    free_tensor(target);
    free_tensor(delta);
    free_tensor(input_delta);
    if (!shared_params) {
      for (auto* list : {&params, &grads, &acc_grads})
        for (Tensor*& t : *list) free_tensor(t);
    }
  }
}

void Layer::initialize() {}

void Layer::info() {
  std::cout << "\n===============\n" << "Layer " << name << "\n";
  if (parents.empty()) {
    std::cout << "No parent layers\n";
  } else {
    std::cout << "Parent layers:\n";
    for (Layer* p : parents) std::cout << p->name << "\n";
  }
  if (children.empty()) {
    std::cout << "No child layers\n";
  } else {
    std::cout << "Child layers:\n";
    for (Layer* c : children) std::cout << c->name << "\n";
  }
  std::cout << "Input tensor:\n";
  print_tensor(input);
  if (params.empty()) {
    std::cout << "No params\n";
  } else {
    std::cout << "Params:\n";
    for (Tensor* p : params) print_tensor(p);
  }
  std::cout << "Output tensor:\n";
  print_tensor(output);
  std::cout << "===============\n\n";
}

void Layer::reset() {
  // Only level 0 keeps delta between passes, so it has to be cleared here. At other levels the
  // buffer is left as it is and just the detached flag is reset.
  if (mem_level == 0 && delta != nullptr) delta->fill_(0.0f);
  detached = false;
}

void Layer::mem_delta_parent() {
  for (Layer* p : parents) p->mem_delta();
}

// An existing delta is kept with its values, so several children can call this through
// mem_delta_parent() without wiping gradients already gathered. A new one starts at zero, on the
// output's device.
void Layer::mem_delta() {
  if (delta != nullptr) return;
  if (output == nullptr) kelto::ErrorMsg("mem_delta() needs the layer's output: run the layer forward first.");
  delta = zeros_shaped_like(output, output->device);
}

// The pointer is null afterwards, which is what lets the next mem_delta() allocate again.
void Layer::free_delta() {
  if (delta == nullptr) return;
  free_tensor(delta);
  if (verbosity >= 2) std::cout << "Deleted delta for: " << name << std::endl;
}

void Layer::copy(Layer* other) {
  // The counts are compared before the first copy, so a target that is too short is refused
  // untouched. Extra parameters in the target are allowed and keep their values.
  if (other->params.size() < params.size())
    kelto::ErrorMsg("copy() target layer " + other->name + " has fewer parameters than " + name + ".");
  for (size_t i = 0; i < params.size(); ++i) kelto::layers::copy_values(params[i], other->params[i]);
}

void Layer::resize(int n) {
  if (output != nullptr) output->resize_firstdim(n, nullptr, nullptr, true);
}

void Layer::setTrainable(bool value) { trainable = value; }

// Counts tensors, not single values, and ignores the trainable flag: a layer with one weight and
// one bias gives 2.
int Layer::get_trainable_params_count() { return static_cast<int>(params.size()); }

// Clears the buffers in place, so pointers to them held elsewhere stay valid. Null entries are
// skipped, and acc_grads is not touched.
void Layer::zeroGrads() {
  for (Tensor* g : grads)
    if (g != nullptr) g->fill_(0.0f);
}

std::string Layer::plot(int) { return ""; }
void Layer::addchild(Layer*) {}
void Layer::addparent(Layer*) {}
void Layer::forward() {}
Tensor* Layer::get_saved_var() { return nullptr; }
Tensor* Layer::get_saved_opa() { return nullptr; }
Tensor* Layer::backward_dyn(Tensor*, Tensor*, Tensor*, Tensor*, std::vector<Tensor*>&, int) { return nullptr; }
std::vector<Tensor*> Layer::get_fwd_cache() { return {}; }
Tensor* Layer::forward_dyn(Tensor*, Tensor*, Tensor*) { return nullptr; }
Tensor* Layer::forward_dyn(Tensor*, Tensor*, Tensor*, bool, Tensor*, Tensor*) { return nullptr; }
Tensor* Layer::forward_dyn(Tensor*, Tensor*, Tensor*, bool) { return nullptr; }
Tensor* Layer::backward_dyn(Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, int) { return nullptr; }
Tensor* Layer::backward_dyn(Tensor*, Tensor*, Tensor*, Tensor*, int) { return nullptr; }
Tensor* Layer::forward_dyn(Tensor*) { return nullptr; }
Tensor* Layer::backward_dyn(Tensor*) { return nullptr; }
Tensor* Layer::backward_dyn(Tensor*, std::vector<Tensor*>&) { return nullptr; }
Tensor* Layer::backward_dyn(Tensor*, Tensor*, Tensor*) { return nullptr; }
void Layer::backward() {}
// Unlike the silent defaults around it, this one and backward(Tensor*) raise an error, so a layer
// lacking them cannot pass unnoticed.
void Layer::update_deltas(Tensor*, Tensor*) { kelto::ErrorMsg("this layer does not impl backward with input", ""); }
void Layer::backward(Tensor*) { kelto::ErrorMsg("this layer does not impl backward with input", ""); }
void Layer::update_weights(Tensor*, Tensor*) {}
void Layer::update_weights(std::vector<Tensor*>) {}
void Layer::accumulate_accumulated_gradients(Tensor*, Tensor*) {}
void Layer::reset_accumulated_gradients() {}
void Layer::apply_accumulated_gradients() {}
Layer* Layer::share(int, int, std::vector<Layer*>) { return nullptr; }
Layer* Layer::clone(int, int, std::vector<Layer*>, int) { return nullptr; }
void Layer::enable_distributed() {}
Tensor* Layer::get_gw() { return nullptr; }
Tensor* Layer::get_gb() { return nullptr; }
Tensor* Layer::get_gx() { return nullptr; }

// Sets only a flag, which reset() clears again. The links to other layers are changed by detach()
// instead.
void Layer::set_detach() { detached = true; }

void Layer::check_target() {
  if (output == nullptr) kelto::ErrorMsg("check_target() needs the layer's output: run the layer forward first.");
  // Just the element count decides whether the target is reused. A target of shape {2, 6} is kept
  // for an output of shape {3, 4}, as both hold 12 values.
  if (target != nullptr && target->numel == output->numel) return;
  free_tensor(target);
  target = Tensor::empty_with_dtypes(output->shape, dev, output->dtype);
}

void Layer::set_mem_level(int level) { mem_level = level; }

// Removes each occurrence of the child and lowers child_count by the number removed, so the count
// stays in step with the list. An unknown child changes nothing. The child's own parent list is
// left alone.
void Layer::detach(Layer* child) {
  const auto before = children.size();
  children.erase(std::remove(children.begin(), children.end(), child), children.end());
  child_count -= static_cast<int32_t>(before - children.size());
}

void Layer::setmode(int value) { mode = value; }

std::vector<int64_t> Layer::getShape() {
  if (output == nullptr) kelto::ErrorMsg("getShape() needs the layer's output: run the layer forward first.");
  return output->shape;
}

void Layer::increase_reference_counter() { ++reference_counter; }

// Returns the value after the decrement, so the caller dropping the last reference sees 0. Nothing
// is freed here; acting on 0 is up to the caller.
int32_t Layer::decrease_and_get_reference_counter() { return --reference_counter; }

// ---- single parent

LinLayer::LinLayer(std::string name_in, int dev_in, int mem_level_in) : Layer(std::move(name_in), dev_in, mem_level_in) {}
LinLayer::~LinLayer() = default;
std::string LinLayer::plot(int) { return ""; }

// The limit of one applies to parents, not children: a layer can feed several others.
void LinLayer::addchild(Layer* child) {
  children.push_back(child);
  ++child_count;
}

void LinLayer::addparent(Layer* parent) {
  // The check precedes the push, so a refused second parent leaves the list and parent_count
  // unchanged.
  if (!parents.empty())
    kelto::ErrorMsg("This layers only can have one parent layer",
                    kelto::file_location("src/layers/layer", 282, "addparent"));
  parents.push_back(parent);
  ++parent_count;
}

void LinLayer::forward() {}
void LinLayer::backward() {}
void LinLayer::update_weights(Tensor*, Tensor*) {}
void LinLayer::accumulate_accumulated_gradients(Tensor*, Tensor*) {}
void LinLayer::reset_accumulated_gradients() {}
void LinLayer::apply_accumulated_gradients() {}
Layer* LinLayer::share(int, int, std::vector<Layer*>) { return nullptr; }
Layer* LinLayer::clone(int, int, std::vector<Layer*>, int) { return nullptr; }
void LinLayer::enable_distributed() {}

// ---- several parents

MLayer::MLayer(std::string name_in, int dev_in, int mem_level_in) : Layer(std::move(name_in), dev_in, mem_level_in) {}
MLayer::~MLayer() = default;
std::string MLayer::plot(int) { return ""; }

void MLayer::addchild(Layer* child) {
  children.push_back(child);
  ++child_count;
}

void MLayer::addparent(Layer* parent) {
  parents.push_back(parent);
  ++parent_count;
}

void MLayer::forward() {}
void MLayer::backward() {}
Layer* MLayer::share(int, int, std::vector<Layer*>) { return nullptr; }
Layer* MLayer::clone(int, int, std::vector<Layer*>, int) { return nullptr; }

namespace kelto::layers {

ScopedView::ScopedView(Tensor* t, const std::vector<int64_t>& view) : t_(t) {
  // A null tensor is accepted and makes the view do nothing, which lets callers wrap an optional
  // argument without a branch.
  if (t_ == nullptr) return;
  // The shape must be saved before the reshape, as the destructor has no other record of it.
  saved_ = t_->shape;
  t_->reshape_(view);
}

ScopedView::~ScopedView() {
  if (t_ != nullptr) t_->reshape_(saved_);
}

}  // namespace kelto::layers

namespace kelto::layers {

void copy_values(Tensor* src, Tensor* dst) {
  require(src, "the source", "copy");
  require(dst, "the target", "copy");
  // Both types are compared first because no conversion takes place: raw elements read as another
  // type would be meaningless.
  if (src->dtype != dst->dtype)
    kelto::ErrorMsg("Cannot copy a tensor of data type " + std::to_string(src->dtype) + " into one of data type " +
                    std::to_string(dst->dtype) + ".");
  kelto::copyTensor(src, dst);
}

}  // namespace kelto::layers
