/*
 * Implements batch, layer and group normalisation as single-parent layers. In the dynamic style,
 * forward_dyn() returns a tensor the caller owns and keeps the normalised values and statistics in
 * the layer, and backward_dyn() needs them, so a forward must come first. One backward computation
 * yields the gradients of the input, scale and shift together; GradientTriple stores them and
 * gives out one per call, chosen by node 0, 1 or 2. Layer normalisation transposes its input and
 * reuses the batch normalisation kernels. The group layer takes its geometry from its parent's
 * output and allocates its buffers in the constructor.
 */
#include "layers/normalization/layer_norm.h"

#include <iostream>

#include "tensor/nn/tensor_activations.h"
#include "tensor/nn/tensor_bn.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_math.h"
#include "utils/error.h"

using kelto::layers::ScopedView;
using kelto::layers::TensorPtr;

// ---- gradient hand-out

GradientTriple::~GradientTriple() { replace(nullptr, nullptr, nullptr); }

// A round is three calls, one per gradient, and the first computes all three. Nodes 0, 1, 2 after
// a forward mean compute, reuse, reuse, and the fourth call computes again. Asking for node 0
// twice in a row also recomputes, because the first result already belongs to the caller. The node
// indexes an array here, so callers must check its range first.
bool GradientTriple::needs_compute(int calls, int node) const { return calls % 3 == 0 || handed_[node]; }

void GradientTriple::replace(Tensor* dx, Tensor* dgamma, Tensor* dbeta) {
  Tensor* fresh[3] = {dx, dgamma, dbeta};
  for (int i = 0; i < 3; ++i) {
    // A result that was handed out belongs to the caller, so only the others are deleted. The
    // destructor relies on this by replacing all three with null.
    if (!handed_[i]) delete results_[i];
    results_[i] = fresh[i];
    handed_[i] = false;
  }
}

Tensor* GradientTriple::hand_out(int node) {
  // A gradient that was not computed stays unmarked and is returned as null. For the rest, the
  // mark passes ownership to the caller, while the stored pointer remains until the next
  // replace().
  if (results_[node] != nullptr) handed_[node] = true;
  return results_[node];
}

namespace {

void free_tensor(Tensor*& t) {
  delete t;
  t = nullptr;
}

// Keeps a buffer whose shape is `shape` (or, with `by_count`, whose element
// count matches), else makes it anew.
void fit_buffer(Tensor*& t, const std::vector<int64_t>& shape, Tensor* like, bool by_count = false) {
  // The product of the extents, for example 24 for {2, 3, 4, 1}. An empty shape gives 1.
  int64_t count = 1;
  for (int64_t e : shape) count *= e;
  const bool fits = t != nullptr && t->dtype == like->dtype && t->device == like->device &&
                    (by_count ? t->numel == count : t->shape == shape);
  if (fits) {
    // With by_count the buffer may hold the right number of elements in another shape, so it is
    // given the requested one before reuse.
    t->reshape_(shape);
    return;
  }
  // Freeing sets the field to null first, so it does not point to a deleted tensor if the
  // allocation below raises an error.
  free_tensor(t);
  t = Tensor::empty_with_dtypes(shape, like->device, like->dtype);
}

// A null on either side passes, which lets optional tensors such as w and b go through the same
// checks as the required ones.
void require_same(Tensor* a, Tensor* b, bool (*same)(Tensor*, Tensor*), const char* message) {
  if (a != nullptr && b != nullptr && !same(a, b)) kelto::ErrorMsg(message, "");
}

// Compares element counts, not shapes, so for 16 channels both {16} and {1, 16, 1, 1} pass. Null
// passes too; require() is what refuses a missing tensor.
void require_count(Tensor* t, int64_t count, const char* what, const char* layer) {
  if (t != nullptr && t->numel != count)
    kelto::ErrorMsg(std::string(layer) + ": " + what + " should hold " + std::to_string(count) + " values, got " +
                    std::to_string(t->numel) + ".");
}

Tensor* copy_of(Tensor* t) {
  if (t == nullptr) return nullptr;
  // The smart pointer frees the new tensor if the copy raises an error. On success the caller
  // becomes its owner.
  TensorPtr c(Tensor::empty_templates(t->options));
  kelto::copyTensor(t, c.get());
  return c.release();
}

}  // namespace

// ---- batch normalisation

int32_t LBatchNorm::total_layers = 0;

LBatchNorm::LBatchNorm(float momentum_in, float epsilon_in, bool affine_in, std::string name_in, int dev_in,
                       int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in),
      momentum(momentum_in),
      epsilon(epsilon_in),
      affine(affine_in) {}

// The parent is ignored: no link is made and no shape is read from it. An empty name also stays
// empty until the first forward_dyn().
LBatchNorm::LBatchNorm(Layer*, float momentum_in, float epsilon_in, bool affine_in, std::string name_in, int dev_in,
                       int mem_level_in)
    : LBatchNorm(momentum_in, epsilon_in, affine_in, std::move(name_in), dev_in, mem_level_in) {}

// Runs before the base destructor. After a forward_dyn() not_owner is set and the base frees
// nothing, so delta has to go here; otherwise the base still frees it.
LBatchNorm::~LBatchNorm() {
  for (Tensor** t : {&saved_mean, &saved_var, &saved_opa, &work_a, &work_b}) free_tensor(*t);
  // The layer's own copy of the incoming gradient.
  if (not_owner) free_tensor(delta);
  destroy_cudnn_desc();
  // Unhanded gradients go with results_; the fields only mirror them.
  input_delta = gamma_grad = beta_grad = nullptr;
}

// A scale of 1 and a shift of 0 leave the normalised values unchanged. The size test matters
// because the dynamic style passes parameters as arguments and leaves the list empty.
void LBatchNorm::initialize() {
  if (affine && params.size() >= 2) {
    params[0]->fill_(1.0f);
    params[1]->fill_(0.0f);
  }
}

void LBatchNorm::resize(int n) {
  if (output == nullptr || output->shape[0] == n) return;
  if (saved_opa != nullptr) {
    // After an input of three axes the saved values have a trailing axis of 1 that the output
    // lacks, such as {8, 16, 50, 1} against {8, 16, 50}. The reshape must come before the output
    // is resized, while both still hold the same number of elements.
    saved_opa->reshape_(output->shape);
    saved_opa->resize_firstdim(n, nullptr, nullptr, true);
  }
  output->resize_firstdim(n, nullptr, nullptr, true);
}

// The scale and the shift count as one tensor each. The running statistics are not counted,
// although share() puts them in the parameter list.
int LBatchNorm::get_trainable_params_count() { return affine ? 2 : 0; }
std::string LBatchNorm::plot(int flag) { return kelto::layers::plot_node(name, flag ? "bisque4" : "White"); }
void LBatchNorm::forward() {}
void LBatchNorm::backward() {}
void LBatchNorm::backward(Tensor*) {}

Tensor* LBatchNorm::get_saved_var() { return copy_of(saved_var); }
Tensor* LBatchNorm::get_saved_opa() { return copy_of(saved_opa); }
// The order is fixed: backward_dyn() reads entry 0 as opa and entry 1 as var. Both are copies the
// caller owns, so a later forward that reuses the layer's buffers cannot change them.
std::vector<Tensor*> LBatchNorm::get_fwd_cache() { return {get_saved_opa(), get_saved_var()}; }

void LBatchNorm::reallocate_input(Tensor* x) {
  // This reshape is not undone: {8, 16, 50} stays {8, 16, 50, 1} for the caller as well.
  // forward_dyn() uses a ScopedView instead.
  if (x->ndim == 3) x->reshape_({x->shape[0], x->shape[1], x->shape[2], 1});
  input = x;
}

// Reads input and channel_shape, so both must be set before the call. Buffers that still fit are
// reused between passes.
void LBatchNorm::create_or_set_bn_layer_local_var() {
  fit_buffer(saved_opa, input->shape, input);
  for (Tensor** t : {&work_a, &work_b, &saved_mean, &saved_var}) fit_buffer(*t, channel_shape, input);
}

void LBatchNorm::init_cudnn_desc(Tensor*, Tensor*) { kelto::ErrorMsg("Not compile for cudnn", "init_cudnn_desc"); }
int LBatchNorm::destroy_cudnn_desc() { return 1; }

Tensor* LBatchNorm::forward_dyn(Tensor* w, Tensor* b, Tensor* x, bool mode, Tensor* global_mean,
                                Tensor* global_variance) {
  kelto::layers::require(x, "x", "BatchNormalization");
  kelto::layers::require(global_mean, "global_mean", "BatchNormalization");
  kelto::layers::require(global_variance, "global_variance", "BatchNormalization");
  if (affine) {
    kelto::layers::require(w, "w", "BatchNormalization");
    kelto::layers::require(b, "b", "BatchNormalization");
  }
  // Without a scale, x itself becomes the reference that the other tensors are compared with.
  Tensor* lead = w != nullptr ? w : x;
  const char* device_message = "Not same device for inputs of batchnorm.";
  require_same(w, b, kelto::sameDevice, device_message);
  require_same(lead, x, kelto::sameDevice, device_message);
  require_same(global_variance, lead, kelto::sameDevice, device_message);
  require_same(global_mean, lead, kelto::sameDevice, device_message);
  const char* dtype_message = "Not same data type for inputs of batchnorm.";
  require_same(w, b, kelto::sameDtype, dtype_message);
  require_same(lead, x, kelto::sameDtype, dtype_message);
  require_same(global_variance, lead, kelto::sameDtype, dtype_message);
  require_same(global_mean, lead, kelto::sameDtype, dtype_message);
  if (x->ndim < 2 || x->ndim > 4)
    kelto::ErrorMsg("BatchNormalization expects an input of 2, 3 or 4 axes, got " + std::to_string(x->ndim) + ".");
  // Numbering happens at the first forward, so unnamed layers are counted in the order they are
  // first run, not the order they are built.
  if (name.empty()) name = "batchnorm" + std::to_string(++total_layers);
  // The output will belong to the caller, so the base destructor must not free it.
  not_owner = true;

  input_was_3d = x->ndim == 3;
  // Taken before the view is applied, because the output has to go back to the caller with these
  // axes.
  const std::vector<int64_t> caller_shape = x->shape;
  std::vector<int64_t> view = x->shape;
  if (input_was_3d) view.push_back(1);
  ScopedView x_view(x, view);
  input = x;
  gamma = w;
  beta = b;
  running_mean = global_mean;
  running_var = global_variance;
  channel_shape = {x->shape[1]};
  // The smart pointer frees the output if a later check or the kernel raises an error. The output
  // field is only a plain pointer to it.
  TensorPtr y(Tensor::empty_templates(x->options));
  output = y.get();
  create_or_set_bn_layer_local_var();
  if (gamma != nullptr && gamma->shape[0] != x->shape[1])
    kelto::ErrorMsg("gamma shape :" + std::to_string(gamma->shape[0]) +
                        " not equal to input channel : " + std::to_string(x->shape[1]),
                    "LBatchNorm::forward_dyn");
  // The kernel reads one value per channel from each of these.
  const int64_t channels = x->shape[1];
  require_count(running_mean, channels, "global_mean", "BatchNormalization");
  require_count(running_var, channels, "global_variance", "BatchNormalization");
  if (affine) {
    require_count(gamma, channels, "w", "BatchNormalization");
    require_count(beta, channels, "b", "BatchNormalization");
  }
  // The scale and shift are withheld when affine is off, even if the caller passed some.
  tensorNN::batch_norm_forward_templates(x, y.get(), saved_opa, running_mean, running_var, affine ? gamma : nullptr,
                                         affine ? beta : nullptr, saved_mean, saved_var, mode, epsilon, momentum);
  // Without a scale the kernel leaves x-hat to the output; the backward pass
  // reads it from saved_opa all the same.
  if (!affine) kelto::copyTensor(y.get(), saved_opa);
  // Starts a new round, so the next backward_dyn() computes from this forward instead of giving
  // out older gradients.
  backward_calls = 0;
  y->reshape_(caller_shape);
  return y.release();
}

Tensor* LBatchNorm::backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* grad, std::vector<Tensor*>& fwd_cache,
                                 int node) {
  if (fwd_cache.size() != 2) kelto::ErrorMsg("BatchNormalization backward needs the forward cache [opa, var].");
  return backward_dyn(w, b, x, grad, fwd_cache[0], fwd_cache[1], node);
}

Tensor* LBatchNorm::backward_dyn(Tensor* w, Tensor*, Tensor* x, Tensor* grad, Tensor* opa, Tensor* var, int node) {
  // Must stay ahead of needs_compute(), which uses the node as an array index.
  if (node < 0 || node > 2) kelto::ErrorMsg("Node should be 0, 1, 2\n", "");
  // Only a computing call looks at the tensors passed in. The other calls of a round return
  // gradients made from the first call's arguments.
  if (results_.needs_compute(backward_calls, node)) {
    kelto::layers::require(x, "x", "BatchNormalization");
    kelto::layers::require(grad, "grad", "BatchNormalization");
    kelto::layers::require(opa, "opa", "BatchNormalization");
    kelto::layers::require(var, "var", "BatchNormalization");
    // Both are filled by forward_dyn(), so either one missing means that no forward has run.
    if (work_a == nullptr || channel_shape.empty())
      kelto::ErrorMsg("BatchNormalization backward needs a forward call first.");
    if (affine) kelto::layers::require(w, "w", "BatchNormalization");
    kelto::require_one_device({w, x, grad, opa, var, work_a}, KELTO_HERE);
    // One element type and the forward's geometry for every tensor the kernel reads.
    for (Tensor* t : {x, opa, var, w})
      if (t != nullptr && t->dtype != grad->dtype)
        kelto::ErrorMsg("BatchNormalization backward needs tensors of one data type.");
    const int64_t channels = channel_shape[0];
    require_count(x, grad->numel, "x", "BatchNormalization");
    require_count(opa, grad->numel, "opa", "BatchNormalization");
    require_count(var, channels, "var", "BatchNormalization");
    if (affine) require_count(w, channels, "w", "BatchNormalization");
    if (grad->ndim < 2 || grad->shape[1] != channels || work_a->dtype != grad->dtype)
      kelto::ErrorMsg("BatchNormalization backward needs a gradient shaped like the last output.");

    const std::vector<int64_t> caller_shape = grad->shape;
    std::vector<int64_t> view = grad->shape;
    // Repeats the trailing axis the forward added. Since x and opa were checked to hold as many
    // values as grad, they can all take this view.
    if (input_was_3d) view.push_back(1);
    ScopedView g_view(grad, view);
    ScopedView x_view(x, view);
    ScopedView opa_view(opa, view);
    fit_buffer(delta, grad->shape, grad);
    // The kernel works on the layer's own copy, so the caller's gradient keeps its values whatever
    // the kernel does with that buffer.
    kelto::copyTensor(grad, delta);
    TensorPtr dx(Tensor::zeros_templates(x->options));
    TensorPtr dgamma, dbeta;
    // Without affine the kernel receives null for both, so on a GPU nodes 1 and 2 return zeros,
    // while on the CPU they return null.
    if (affine || x->isGPU()) {
      dgamma.reset(Tensor::zeros_with_dtypes(channel_shape, x->device, x->dtype));
      dbeta.reset(Tensor::zeros_with_dtypes(channel_shape, x->device, x->dtype));
    }
    tensorNN::batch_norm_backward_templates(delta, opa, dx.get(), affine ? dgamma.get() : nullptr,
                                            affine ? dbeta.get() : nullptr, affine ? w : nullptr, var, work_a, work_b);
    dx->reshape_(caller_shape);
    // These fields only mirror the results and must be set before release() empties the smart
    // pointers.
    input_delta = dx.get();
    gamma_grad = dgamma.get();
    beta_grad = dbeta.get();
    results_.replace(dx.release(), dgamma.release(), dbeta.release());
  }
  ++backward_calls;
  return results_.hand_out(node);
}

Tensor* LBatchNorm::backward_dyn(Tensor* w, Tensor*, Tensor* x, Tensor*, int) {
  kelto::layers::require(w, "w", "BatchNormalization");
  kelto::layers::require(x, "x", "BatchNormalization");
  return Tensor::zeros_with_dtypes(w->shape, x->device, w->dtype);
}

// The parent is required but not linked. The copy borrows the tensors, and shared_params keeps the
// base destructor from freeing them through the lists. Their order is scale, shift, running mean,
// running variance; without affine just the last two are present.
Layer* LBatchNorm::share(int index, int, std::vector<Layer*> parent_layers) {
  auto* copy = new LBatchNorm(kelto::layers::first_parent(parent_layers, "LBatchNorm"), momentum, epsilon, affine,
                              kelto::layers::share_name(index, name), dev, mem_level);
  copy->source_layer = this;
  copy->trainable = trainable;
  copy->shared_params = true;
  copy->params.clear();
  copy->grads.clear();
  if (affine) {
    copy->params = {gamma, beta};
    copy->grads = {gamma_grad, beta_grad};
  }
  copy->params.push_back(running_mean);
  copy->params.push_back(running_var);
  return copy;
}

// Takes over settings, name and trainable flag but no tensors, so the clone on the new device
// starts without parameters.
Layer* LBatchNorm::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  auto* copy = new LBatchNorm(kelto::layers::first_parent(parent_layers, "LBatchNorm"), momentum, epsilon, affine,
                              name, dev_in, mem_level);
  copy->source_layer = this;
  copy->trainable = trainable;
  return copy;
}

// ---- layer normalisation

int32_t LLayerNorm::total_layers = 0;

// Here affine comes before epsilon, while the constructor taking a parent has them the other way
// round. bool and float convert to each other silently, so swapped arguments would still compile.
LLayerNorm::LLayerNorm(bool affine_in, float epsilon_in, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "layernorm", total_layers), dev_in, mem_level_in),
      epsilon(epsilon_in),
      affine(affine_in) {
  not_owner = true;
}

LLayerNorm::LLayerNorm(Layer*, float epsilon_in, bool affine_in, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), epsilon(epsilon_in), affine(affine_in) {
  not_owner = true;
}

LLayerNorm::~LLayerNorm() {
  // A copy made by share() borrows its statistics from the source layer, which frees them.
  if (owns_statistics_) {
    free_tensor(normalised);
    free_tensor(sample_mean);
    free_tensor(sample_std);
  }
  input_delta = gamma_grad = beta_grad = nullptr;
}

void LLayerNorm::initialize() {
  if (affine && params.size() >= 2) {
    params[0]->fill_(1.0f);
    params[1]->fill_(0.0f);
  }
}

void LLayerNorm::resize(int n) {
  if (output == nullptr || output->shape[0] == n) return;
  if (normalised != nullptr) {
    // normalise_rows() leaves this buffer with features first, for example {6, 2} for an output of
    // {2, 6}. Resizing its first axis as it stands would change the features instead of the
    // samples.
    normalised->reshape_(output->shape);
    normalised->resize_firstdim(n, nullptr, nullptr, true);
  }
  output->resize_firstdim(n, nullptr, nullptr, true);
  if (sample_mean != nullptr) sample_mean->resize_firstdim(n, nullptr, nullptr, true);
  if (sample_std != nullptr) sample_std->resize_firstdim(n, nullptr, nullptr, true);
}

int LLayerNorm::get_trainable_params_count() { return affine ? 2 : 0; }
std::string LLayerNorm::plot(int flag) { return kelto::layers::plot_node(name, flag ? "bisque4" : "White"); }
void LLayerNorm::backward() {}

namespace {

// The samples and features of x for a scale of w's shape: the trailing axes
// of x that w covers are the features.
std::vector<int64_t> layer_norm_matrix(Tensor* w, Tensor* x) {
  // With w of shape {4, 5} and x of {2, 3, 4, 5} there are 20 features and 120 / 20 = 6 samples,
  // giving {6, 20}. Only the counts and the number of axes are compared, so a flat w of 20 values
  // gives the same matrix. The test for fewer than one feature comes first and keeps the remainder
  // from dividing by zero.
  const int64_t features = w->numel;
  if (features < 1 || x->numel % features != 0 || x->ndim < w->ndim)
    kelto::ErrorMsg("LayerNormalization: the weight of " + std::to_string(features) +
                    " values does not cover the trailing axes of the input.");
  return {x->numel / features, features};
}

}  // namespace

// Expects x as a matrix of n samples by f features. The transpose puts each sample in a column, so
// the per-column statistics of the batch kernel become per-sample ones: rows {1, 2, 3} and {4, 5,
// 6} have means 2 and 5. The result is transposed back into y.
void LLayerNorm::normalise_rows(Tensor* x, Tensor* y, Tensor* scale, Tensor* shift) {
  const int64_t n = x->shape[0], f = x->shape[1];
  // Matching by count is enough, since resize() can leave the buffer in the output's shape.
  fit_buffer(normalised, {f, n}, x, true);
  if (sample_mean == nullptr || sample_mean->numel != n || sample_mean->dtype != x->dtype) {
    free_tensor(sample_mean);
    sample_mean = Tensor::empty_with_dtypes({n}, x->device, x->dtype);
  }
  fit_buffer(sample_std, {n}, x);
  TensorPtr t(Tensor::empty_with_dtypes({f, 1, 1, n}, x->device, x->dtype));
  {
    // The permutation works on four axes, so two axes of length 1 are added just for this step.
    ScopedView x_view(x, {n, f, 1, 1});
    tensorNN::permute_batch_last(x, t.get());
  }
  t->reshape_({f, n});
  BN_forward_t(t.get(), sample_mean, sample_std, nullptr, nullptr, 0.0f, epsilon, 1);
  // Must happen before the scale and shift, because backward_dyn() needs the plain normalised
  // values.
  kelto::copyTensor(t.get(), normalised);
  if (affine) {
    TensorPtr tmp(Tensor::empty_with_dtypes({f, n}, x->device, x->dtype));
    // Scale and shift hold one value per feature, which is one per row of t. The ones along the
    // samples make them apply equally to every column.
    TensorPtr ones(Tensor::ones_with_dtypes({1, n}, x->device, x->dtype));
    rmult_t(t.get(), scale, ones.get(), tmp.get(), 0);
    rsum_t(t.get(), shift, ones.get(), tmp.get(), 0);
  }
  ScopedView y_view(y, {n, f, 1, 1});
  tensorNN::permute_batch_first(t.get(), y);
}

// The unnamed flag is ignored: each sample is normalised by its own statistics, so no running
// values are kept.
Tensor* LLayerNorm::forward_dyn(Tensor* w, Tensor* b, Tensor* x, bool) {
  kelto::layers::require(x, "x", "LayerNormalization");
  // Needed even without affine, because its element count determines how many trailing values form
  // one sample.
  kelto::layers::require(w, "w", "LayerNormalization");
  if (affine) kelto::layers::require(b, "b", "LayerNormalization");
  const std::vector<int64_t> matrix = layer_norm_matrix(w, x);
  const std::vector<int64_t> caller_shape = x->shape;
  if (affine && (b->numel != w->numel || b->dtype != x->dtype || w->dtype != x->dtype))
    kelto::ErrorMsg("LayerNormalization: w and b should hold one value per feature in the input's data type.");
  ScopedView x_view(x, matrix);
  ScopedView w_view(w, {matrix[1]});
  // Without affine b may be missing, and a view of null does nothing.
  ScopedView b_view(affine ? b : nullptr, {matrix[1]});
  input = x;
  TensorPtr y(Tensor::empty_templates(x->options));
  output = y.get();
  normalise_rows(x, y.get(), w, b);
  backward_calls = 0;
  y->reshape_(caller_shape);
  return y.release();
}

Tensor* LLayerNorm::backward_dyn(Tensor* w, Tensor*, Tensor* x, Tensor* grad, int node) {
  // An invalid node gives null here, where batch normalisation raises an error.
  if (node < 0 || node > 2) return nullptr;
  if (results_.needs_compute(backward_calls, node)) {
    kelto::layers::require(x, "x", "LayerNormalization");
    kelto::layers::require(w, "w", "LayerNormalization");
    kelto::layers::require(grad, "grad", "LayerNormalization");
    if (normalised == nullptr || sample_std == nullptr)
      kelto::ErrorMsg("LayerNormalization backward needs a forward call first.");
    // Only the shape, type and device of x are used. The gradient comes from the values saved by
    // the forward, not from those in x.
    const std::vector<int64_t> matrix = layer_norm_matrix(w, x);
    const int64_t n = matrix[0], f = matrix[1];
    // The saved statistics are those of the last forward call.
    if (n * f != normalised->numel || grad->numel != x->numel || sample_std->numel != n ||
        grad->dtype != normalised->dtype || x->dtype != grad->dtype || w->dtype != grad->dtype)
      kelto::ErrorMsg("LayerNormalization backward needs x and grad shaped like the last forward call.");
    // The shape of w is noted before the view below flattens it, so that both parameter gradients
    // can be returned in that shape.
    const std::vector<int64_t> caller_shape = x->shape, w_shape = w->shape;
    ScopedView g_view(grad, matrix);
    ScopedView w_view(w, {f});
    TensorPtr g(Tensor::empty_with_dtypes({f, 1, 1, n}, grad->device, grad->dtype));
    {
      ScopedView g4(grad, {n, f, 1, 1});
      tensorNN::permute_batch_last(grad, g.get());
    }
    g->reshape_({f, n});
    normalised->reshape_({f, n});
    TensorPtr dgamma, dbeta;
    if (affine) {
      TensorPtr u(Tensor::empty_with_dtypes({f, n}, grad->device, grad->dtype));
      TensorPtr ones(Tensor::ones_with_dtypes({1, n}, grad->device, grad->dtype));
      kelto::mult(g.get(), normalised, u.get(), 0);
      // Summing over the samples gives one value per feature. For a feature with gradients {3, 5}
      // and normalised values {1, -1}, the scale gradient is 3 - 5 = -2 and the shift gradient 3 +
      // 5 = 8.
      dgamma.reset(u->sum_templates({1}, false));
      dbeta.reset(g->sum_templates({1}, false));
      dgamma->reshape_(w_shape);
      dbeta->reshape_(w_shape);
      // Multiplying by the scale carries the gradient back to the normalised values. It has to
      // follow both sums, which need the gradient of the output itself; with a scale of 2, {3, 5}
      // becomes {6, 10}.
      rmult_t(g.get(), w, ones.get(), u.get(), 0);
    }
    // The kernel gets a copy so that the saved values remain usable if another round follows the
    // same forward.
    TensorPtr xhat(Tensor::empty_templates(normalised->options));
    kelto::copyTensor(normalised, xhat.get());
    BN_backward_t(g.get(), sample_std, xhat.get());
    TensorPtr dx(Tensor::zeros_with_dtypes({n, f, 1, 1}, x->device, x->dtype));
    tensorNN::permute_batch_first(g.get(), dx.get());
    dx->reshape_(caller_shape);
    input_delta = dx.get();
    // Without affine the results for nodes 1 and 2 are null, and the mirror fields keep what they
    // had.
    if (affine) {
      gamma_grad = dgamma.get();
      beta_grad = dbeta.get();
    }
    results_.replace(dx.release(), dgamma.release(), dbeta.release());
  }
  ++backward_calls;
  return results_.hand_out(node);
}

// The graph style reads stored tensors and treats all axes after the first as features, so {2, 3,
// 4} becomes 2 samples of 12. In forward_dyn() the size of w decides this instead.
void LLayerNorm::forward() {
  if (input == nullptr || output == nullptr || (affine && (gamma == nullptr || beta == nullptr)))
    kelto::ErrorMsg("LayerNormalization forward() needs its input, output and parameters.");
  if (input->ndim < 2) kelto::ErrorMsg("LayerNormalization forward() needs an input of at least two axes.");
  const int64_t n = input->shape[0], f = input->numel / n;
  ScopedView x_view(input, {n, f});
  normalise_rows(input, output, gamma, beta);
}

Layer* LLayerNorm::share(int index, int, std::vector<Layer*> parent_layers) {
  auto* copy = new LLayerNorm(kelto::layers::first_parent(parent_layers, "LLayerNorm"), epsilon, affine,
                              kelto::layers::share_name(index, name), dev, mem_level);
  copy->source_layer = this;
  copy->shared_params = true;
  // The statistics assigned below still belong to this layer, so the copy must not free them.
  copy->owns_statistics_ = false;
  if (affine) {
    copy->gamma = gamma;
    copy->beta = beta;
    copy->params = {gamma, beta};
    copy->grads = {gamma_grad, beta_grad};
  }
  copy->sample_mean = sample_mean;
  copy->sample_std = sample_std;
  copy->params.push_back(sample_mean);
  copy->params.push_back(sample_std);
  return copy;
}

Layer* LLayerNorm::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  auto* copy = new LLayerNorm(kelto::layers::first_parent(parent_layers, "LLayerNorm"), epsilon, affine, name, dev_in,
                              mem_level);
  copy->source_layer = this;
  return copy;
}

// ---- group normalisation

int32_t LGroupNorm::total_layers = 0;

LGroupNorm::LGroupNorm(Layer* parent, int groups_in, float epsilon_in, bool affine_in, std::string name_in,
                       int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), affine(affine_in), groups(groups_in) {
  // A null parent and a parent without an output end in the same error, before anything is read
  // from either.
  kelto::layers::require(parent != nullptr ? parent->output : nullptr, "its parent's output", "LGroupNorm");
  input = parent->output;
  if (input->ndim != 4) kelto::ErrorMsg("LGroupNorm only works over 2D (Conv) tensors", "LGroupNorm");
  const int64_t channels = input->shape[1];
  // A count below 1 would divide by zero or give negative extents below.
  if (groups < 1) kelto::ErrorMsg("incorrect group value, groups should be at least 1", "LGroupNorm");
  if (channels < groups) kelto::ErrorMsg("incorrect group value larger than channels", "LGroupNorm");
  if (channels % groups != 0) kelto::ErrorMsg("incorrect group value not channel divider", "LGroupNorm");
  // Comes after the checks, so a refused layer does not use up a number.
  name = kelto::layers::default_name(name, "groupnorm", total_layers);
  // One statistic per group and sample: a batch of 8 with 4 groups needs 32.
  stat_shape = {groups * input->shape[0]};
  epsilon = epsilon_in;
  const int64_t dtype = input->dtype;
  output = Tensor::empty_with_dtypes(input->shape, dev, dtype);
  normalised = Tensor::empty_with_dtypes(input->shape, dev, dtype);
  group_mean = Tensor::empty_with_dtypes(stat_shape, dev, dtype);
  group_var = Tensor::empty_with_dtypes(stat_shape, dev, dtype);
  if (affine) {
    // With 32 channels in 4 groups the scale and shift hold 8 values each, not one per channel.
    const std::vector<int64_t> per_group = {channels / groups};
    gamma = Tensor::empty_with_dtypes(per_group, dev, dtype);
    beta = Tensor::empty_with_dtypes(per_group, dev, dtype);
    gamma_grad = Tensor::empty_with_dtypes(per_group, dev, dtype);
    beta_grad = Tensor::empty_with_dtypes(per_group, dev, dtype);
    params = {gamma, beta};
    grads = {gamma_grad, beta_grad};
  }
  // Linking comes last, so an error further up cannot leave the parent holding a pointer to an
  // unfinished layer.
  kelto::layers::link_under(this, parent);
}

// Frees just the buffers the base does not know. The output, parameters and gradients are freed by
// the base destructor, the latter two through their lists.
LGroupNorm::~LGroupNorm() {
  free_tensor(group_mean);
  free_tensor(group_var);
  free_tensor(normalised);
}

void LGroupNorm::initialize() {
  if (affine) {
    params[0]->fill_(1.0f);
    params[1]->fill_(0.0f);
  }
}

void LGroupNorm::resize(int n) {
  if (output->shape[0] == n) return;
  // Needs the output's old shape, so it must precede the resize of the output.
  normalised->reshape_(output->shape);
  output->resize_firstdim(n, nullptr, nullptr, true);
  normalised->resize_firstdim(n, nullptr, nullptr, true);
  // Keeps one entry per group and sample, so a new batch of 16 with 4 groups gives 64.
  group_mean->resize_firstdim(n * groups, nullptr, nullptr, true);
  group_var->resize_firstdim(n * groups, nullptr, nullptr, true);
}

int LGroupNorm::get_trainable_params_count() { return affine ? 2 : 0; }
std::string LGroupNorm::plot(int flag) { return kelto::layers::plot_node(name, flag ? "bisque4" : "White"); }
void LGroupNorm::forward() {}
void LGroupNorm::backward() {}

Layer* LGroupNorm::share(int index, int, std::vector<Layer*> parent_layers) {
  auto* copy = new LGroupNorm(kelto::layers::first_parent(parent_layers, "LGroupNorm"), groups, epsilon, affine,
                              kelto::layers::share_name(index, name), dev, mem_level);
  copy->source_layer = this;
  return copy;
}

// Runs the full constructor, so the clone allocates its own tensors on the new device and is
// linked under the given parent, whose output must already exist.
Layer* LGroupNorm::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  auto* copy = new LGroupNorm(kelto::layers::first_parent(parent_layers, "LGroupNorm"), groups, epsilon, affine,
                              name, dev_in, mem_level);
  copy->source_layer = this;
  return copy;
}
