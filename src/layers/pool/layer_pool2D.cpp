/*
 * Runs 2-D max and average pooling as graph layers, leaving the arithmetic to the shared pooling
 * helpers and the settings to one pooling record per layer. A forward_dyn call builds the record
 * for its input and returns a tensor the caller owns. For max pooling, get_fwd_cache then copies
 * the index tensors that backward_dyn needs, so it belongs right after the forward call it serves.
 * The static forward and backward do nothing here. The two concrete classes differ only in the
 * flag fixed by the macro lines at the end.
 */
#include "layers/pool/layer_pool2D.h"

#include "descriptors/descriptor_pool2D.h"
#include "tensor/tensor.h"
#include "utils/error.h"

int32_t LPool::total_layers_nums = 0;

LPool::LPool(PoolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "pool", total_layers_nums), dev_in, mem_level_in), descriptor(d) {
  not_owner = true;
}

LPool::LPool(Layer* parent, PoolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), descriptor(d) {
  if (parent == nullptr || parent->output == nullptr || parent->output->ndim != 4) {
    // If the error leaves this constructor as an exception, ~LPool does not run, so the record
    // already taken over is deleted by hand first.
    delete descriptor;
    descriptor = nullptr;
    kelto::ErrorMsg("LPool only works over 4D tensors", "LPool::LPool");
  }
  name = kelto::layers::default_name(name, "pool", total_layers_nums);
  output = descriptor->output;
  kelto::layers::link_under(this, parent);
}

LPool::~LPool() {
  // The output belongs to the caller of the dynamic forward.
  output = nullptr;
  delete descriptor;
  descriptor = nullptr;
}

void LPool::mem_delta() { kelto::layers::pool_mem_delta(*this, descriptor, descriptor->output); }

void LPool::resize(int n) {
  // Without an output the record has no sized result yet, and the call has no effect.
  if (descriptor->output != nullptr) descriptor->resize(n);
}

namespace {

std::string concrete_name(const std::string& given) {
  // The counter is raised before it is read: if it stands at 4, the name becomes "maxpool2d5" and
  // the counter stays at 5.
  return given.empty() ? "maxpool2d" + std::to_string(++LPool::total_layers_nums) : given;
}

}  // namespace

LPool2DKind::LPool2DKind(bool max, const std::vector<int>& kernel, const std::vector<int>& strides,
                         const std::string& padding, std::string name_in, int dev_in, int mem_level_in)
    : LPool2DKind(max, new PoolDescriptor(kernel, strides, padding, dev_in), std::move(name_in), dev_in,
                  mem_level_in) {}

LPool2DKind::LPool2DKind(bool max, const std::vector<int>& kernel, const std::vector<int>& strides,
                         const std::vector<int>& pads, std::string name_in, int dev_in, int mem_level_in)
    : LPool2DKind(max, new PoolDescriptor(kernel, strides, pads, dev_in), std::move(name_in), dev_in, mem_level_in) {}

// name_in goes to LPool as a copy, not by move, because the body must still see whether the caller
// gave a name. If not, the default set by LPool is replaced.
LPool2DKind::LPool2DKind(bool max, PoolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LPool(d, name_in, dev_in, mem_level_in), max_(max) {
  if (name_in.empty()) name = concrete_name(name_in);
}

LPool2DKind::LPool2DKind(bool max, Layer* parent, PoolDescriptor* d, std::string name_in, int dev_in,
                         int mem_level_in)
    : LPool(parent, d, std::move(name_in), dev_in, mem_level_in), max_(max) {}

LPool2DKind::~LPool2DKind() = default;

std::string LPool2DKind::plot(int flag) { return kelto::layers::plot_node(name, flag ? "gray" : "gray75"); }
void LPool2DKind::forward() {}
void LPool2DKind::backward() {}
void LPool2DKind::backward(Tensor*) {}

Tensor* LPool2DKind::forward_dyn(Tensor* x) {
  Tensor* y = kelto::layers::pool_forward(descriptor, state_, x,
                                          max_, max_ ? "Not support non-float input for max pooling."
                                                     : "Not support non-float input for average pooling.");
  // Both pointers are kept without ownership: x stays the caller's, and y is handed over by the
  // return.
  input = x;
  output = y;
  not_owner = true;
  return y;
}

std::vector<Tensor*> LPool2DKind::get_fwd_cache() {
  if (!max_) return {nullptr, nullptr};
  return kelto::layers::pool_index_cache(descriptor);
}

Tensor* LPool2DKind::backward_dyn(Tensor* y_grad, std::vector<Tensor*>& cache) {
  return backward_of(y_grad, nullptr, cache);
}

Tensor* LPool2DKind::backward_dyn(Tensor*, Tensor*, Tensor* x, Tensor* y_grad, std::vector<Tensor*>& cache,
                                  int node) {
  // Has to come first: a null x passed on to backward_of would mean "use the latest forward"
  // instead of being refused.
  kelto::layers::require_input_node(x, node);
  return backward_of(y_grad, x, cache);
}

Tensor* LPool2DKind::backward_of(Tensor* y_grad, Tensor* x, std::vector<Tensor*>& cache) {
  // Whether the cache pointer is null decides between the max and the average kernel in
  // pool_backward, so it follows max_ and not what the cache contains.
  return kelto::layers::pool_backward(descriptor, state_, y_grad, x, max_ ? &cache : nullptr,
                                      "max indice for maxpooling backprop is not valid.",
                                      kelto::file_location("src/layers/pool/layer_maxpool", 113, "backward_dyn"));
}

// Computes nothing and ignores its argument; each call gives the caller another copy of the
// gradient stored by the last full backward.
Tensor* LPool2DKind::backward_dyn(Tensor*) { return kelto::layers::pool_last_input_grad(state_); }

Layer* LPool2DKind::copy_under(const std::string& copy_name, const std::vector<Layer*>& parent_layers, int dev_in) {
  // The copy gets a record of its own, since each layer deletes its record on destruction.
  return kelto::layers::copy_pool_layer<LMaxPool2D, LAveragePool2D>(this, max_, descriptor, copy_name, parent_layers,
                                                                    dev_in, "LPool");
}

// Differs from clone only in the device: the copy stays on this layer's, while clone takes the one
// it is given.
Layer* LPool2DKind::share(int index, int, std::vector<Layer*> parent_layers) {
  return copy_under(kelto::layers::share_name(index, name), parent_layers, dev);
}

Layer* LPool2DKind::clone(int index, int, std::vector<Layer*> parent_layers, int dev_in) {
  return copy_under(kelto::layers::share_name(index, name), parent_layers, dev_in);
}

KELTO_POOL_CONSTRUCTORS(LMaxPool2D, LPool2DKind, true)
KELTO_POOL_CONSTRUCTORS(LAveragePool2D, LPool2DKind, false)
