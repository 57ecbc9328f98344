/*
 * Pools three-axis tensors by adding a unit axis, running the shared 2-D pooling helpers and
 * dropping that axis from the result. Work happens in the dynamic calls: forward_dyn records
 * geometry in the descriptor and state_, get_fwd_cache exposes the index tensors for max pooling,
 * and backward_dyn takes them back with the output gradient. The layer owns its descriptor, while
 * output tensors belong to the caller.
 */
#include "layers/pool/layer_pool1D.h"

#include "descriptors/descriptor_pool2D.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

// One counter serves max and average layers alike, so their default numbers come from a single
// sequence.
int32_t LPool1D::total_layers = 0;

namespace {

// Builds the shape only and leaves t alone: [2, 3, 8] gives [2, 3, 8, 1].
std::vector<int64_t> with_unit_axis(const Tensor* t) {
  std::vector<int64_t> shape = t->shape;
  shape.push_back(1);
  return shape;
}

// Drops the unit axis the 2-D record pooled along.
void drop_last_axis(Tensor* t) {
  // The reshape keeps the element count only because the dropped axis has length 1.
  std::vector<int64_t> shape = t->shape;
  shape.pop_back();
  t->reshape_(shape);
}

std::string concrete_name(const std::string& given) {
  return given.empty() ? "maxpool1d" + std::to_string(++LPool1D::total_layers) : given;
}

}  // namespace

LPool1D::LPool1D(PoolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "pool1D", total_layers), dev_in, mem_level_in), descriptor(d) {
  not_owner = true;
}

LPool1D::LPool1D(Layer* parent, PoolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), descriptor(d) {
  // A constructor left by an exception does not run its own destructor, so the descriptor is
  // deleted here before the error is raised.
  if (parent == nullptr || parent->output == nullptr || parent->output->ndim != 3) {
    delete descriptor;
    descriptor = nullptr;
    kelto::ErrorMsg("LPool1D only works over 3D tensors", "LPool1D::LPool1D");
  }
  name = kelto::layers::default_name(name, "pool1D", total_layers);
  kelto::layers::link_under(this, parent);
  // The record has no output of its own before a dynamic forward, and one it
  // was handed may belong to a caller that has freed it.
  output = nullptr;
}

LPool1D::~LPool1D() {
  // The output belongs to the caller of the dynamic forward.
  output = nullptr;
  // Each constructor takes ownership of the descriptor it is given, so one descriptor must not be
  // handed to two layers.
  delete descriptor;
  descriptor = nullptr;
}

void LPool1D::mem_delta() { kelto::layers::pool_mem_delta(*this, descriptor, output); }

// There is nothing to size ahead of time, since each dynamic forward produces its own output
// tensor.
void LPool1D::resize(int) {}

LPool1DKind::LPool1DKind(bool max, const std::vector<int>& kernel, const std::vector<int>& strides,
                         const std::string& padding, std::string name_in, int dev_in, int mem_level_in)
    : LPool1DKind(max, new PoolDescriptor(kernel, strides, padding, dev_in), std::move(name_in), dev_in,
                  mem_level_in) {}

LPool1DKind::LPool1DKind(bool max, const std::vector<int>& kernel, const std::vector<int>& strides,
                         const std::vector<int>& pads, std::string name_in, int dev_in, int mem_level_in)
    : LPool1DKind(max, new PoolDescriptor(kernel, strides, pads, dev_in), std::move(name_in), dev_in, mem_level_in) {}

LPool1DKind::LPool1DKind(bool max, PoolDescriptor* d, std::string name_in, int dev_in, int mem_level_in)
    : LPool1D(d, name_in, dev_in, mem_level_in), max_(max) {
  // The base has already set a default name, which this replaces. name_in is copied to the base
  // rather than moved because it is still read here.
  if (name_in.empty()) name = concrete_name(name_in);
}

LPool1DKind::LPool1DKind(bool max, Layer* parent, PoolDescriptor* d, std::string name_in, int dev_in,
                         int mem_level_in)
    : LPool1D(parent, d, std::move(name_in), dev_in, mem_level_in), max_(max) {}

LPool1DKind::~LPool1DKind() = default;

std::string LPool1DKind::plot(int flag) { return kelto::layers::plot_node(name, flag ? "gray" : "gray75"); }
// The graph-style passes do nothing; pooling runs through forward_dyn and backward_dyn.
void LPool1DKind::forward() {}
void LPool1DKind::backward() {}
void LPool1DKind::backward(Tensor*) {}

// With a kernel and stride of 2 along L and no padding, x of [2, 3, 8] is pooled as [2, 3, 8, 1]
// into [2, 3, 4, 1] and returned as [2, 3, 4].
Tensor* LPool1DKind::forward_dyn(Tensor* x) {
  const char* dtype_message =
      max_ ? "Not support non-float input for max pooling." : "Not support non-float input for average pooling.";
  kelto::layers::require(x, "x", "Pooling");
  if (!x->isFloatingType()) kelto::ErrorMsg(dtype_message, "");
  Tensor* y = nullptr;
  {
    // The inner block ends the view before x is kept as the layer's input.
    kelto::layers::ScopedView as_image(x, with_unit_axis(x));
    y = kelto::layers::pool_forward(descriptor, state_, x, max_, dtype_message);
  }
  drop_last_axis(y);
  input = x;
  not_owner = true;
  // Average pooling leaves the graph output as it was.
  if (max_) output = y;
  return y;
}

std::vector<Tensor*> LPool1DKind::get_fwd_cache() {
  // Average pooling has no window positions to remember, so its two entries are null, and
  // backward_of ignores the cache for that kind.
  if (!max_) return {nullptr, nullptr};
  return kelto::layers::pool_index_cache(descriptor);
}

Tensor* LPool1DKind::backward_dyn(Tensor* y_grad, std::vector<Tensor*>& cache) {
  // Without x the gradient follows the latest forward, so this overload must run before a forward
  // on another shape.
  return backward_of(y_grad, nullptr, cache);
}

Tensor* LPool1DKind::backward_dyn(Tensor*, Tensor*, Tensor* x, Tensor* y_grad, std::vector<Tensor*>& cache,
                                  int node) {
  kelto::layers::require_input_node(x, node);
  return backward_of(y_grad, x, cache);
}

Tensor* LPool1DKind::backward_of(Tensor* y_grad, Tensor* x, std::vector<Tensor*>& cache) {
  kelto::layers::require(y_grad, "y_grad", "Pooling");
  Tensor* dx = nullptr;
  {
    kelto::layers::ScopedView as_image(y_grad, with_unit_axis(y_grad));
    // Held by pointer because the view exists only when x was given; it must outlast the
    // pool_backward call, which reads x in its four-axis shape.
    std::unique_ptr<kelto::layers::ScopedView> x_as_image;
    if (x != nullptr) x_as_image = std::make_unique<kelto::layers::ScopedView>(x, with_unit_axis(x));
    dx = kelto::layers::pool_backward(
        descriptor, state_, y_grad, x, max_ ? &cache : nullptr, "max indices for max pooling backprop is not valid.",
        kelto::file_location("src/layers/pool/layer_maxpool1D", 146, "backward_dyn"));
  }
  drop_last_axis(dx);
  return dx;
}

// Ignores its argument and computes nothing new. The axis is dropped from a copy, as a stored
// tensor would lose a real axis on the second call.
Tensor* LPool1DKind::backward_dyn(Tensor*) {
  if (max_) return nullptr;
  Tensor* last = kelto::layers::pool_last_input_grad(state_);
  if (last != nullptr) drop_last_axis(last);
  return last;
}

void LPool1DKind::resize(int n) {
  LPool1D::resize(n);
  // Nothing has been pooled yet, so there is no geometry to shape them by.
  if (!max_ || state_.input_dtype < 0) return;
  // The recorded geometry rather than the output tensor, which belongs to the
  // caller and may be gone.
  const std::vector<int64_t> shape{descriptor->_input_num, descriptor->_output_channels, descriptor->_output_rows,
                                   descriptor->_output_cols};
  // Both replacements are allocated and filled before either old tensor is deleted, so a failed
  // allocation leaves the descriptor's pair intact. They keep all four axes, unlike the tensors
  // handed to callers.
  kelto::layers::TensorPtr cols(new Tensor(shape, Tensor::option_code(kelto::kInt64, dev)));
  kelto::layers::TensorPtr rows(new Tensor(shape, Tensor::option_code(kelto::kInt64, dev)));
  // -1: no window maximum recorded yet.
  cols->fill_with_dtypes_<int64_t>(-1);
  rows->fill_with_dtypes_<int64_t>(-1);
  delete descriptor->argmax_cols;
  descriptor->argmax_cols = cols.release();
  delete descriptor->argmax_rows;
  descriptor->argmax_rows = rows.release();
}

// The copy stays on this layer's device, whereas clone uses the one it is given; both ignore the
// batch argument, and max_ picks the concrete class.
Layer* LPool1DKind::share(int index, int, std::vector<Layer*> parent_layers) {
  return kelto::layers::copy_pool_layer<LMaxPool1D, LAveragePool1D>(
      this, max_, descriptor, kelto::layers::share_name(index, name), parent_layers, dev, "LPool1D");
}

Layer* LPool1DKind::clone(int index, int, std::vector<Layer*> parent_layers, int dev_in) {
  return kelto::layers::copy_pool_layer<LMaxPool1D, LAveragePool1D>(
      this, max_, descriptor, kelto::layers::share_name(index, name), parent_layers, dev_in, "LPool1D");
}

// The flag fixes the pooling kind for each concrete class: true for max, false for average.
KELTO_POOL_CONSTRUCTORS(LMaxPool1D, LPool1DKind, true)
KELTO_POOL_CONSTRUCTORS(LAveragePool1D, LPool1DKind, false)
