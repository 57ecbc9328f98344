/*
 * Computes a fully connected layer and its gradients for tensors of any rank of at least one, by
 * viewing them temporarily as [rows, last extent] matrices. The forward path checks dtypes,
 * multiplies, then adds the bias in place. The backward path returns one gradient per call, chosen
 * by node: 0 for the input, 1 for the weight, 2 for the bias. Complex gradients are assembled from
 * several real passes over the real and imaginary parts. Graph-style copies either share the
 * parameter tensors or start without them, and gradient accumulators exist only after
 * enable_distributed.
 */
#include "layers/dense.h"

#include "layers/complex_parts.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_linalg.h"
#include "utils/error.h"

using kelto::layers::ScopedView;
using kelto::layers::TensorPtr;

int32_t LDense::total_layers = 0;

// A shape of [2, 3, 4] gives 6. Writing i + 1 < size avoids unsigned wraparound on an empty shape,
// which gives 1.
long dim_to_second_last_axis(std::vector<int64_t>& shape) {
  if (shape.size() == 1) return 1;
  long rows = 1;
  for (size_t i = 0; i + 1 < shape.size(); ++i) rows *= static_cast<long>(shape[i]);
  return rows;
}

namespace {

std::string dtype_mismatch(const char* which, Tensor* x, Tensor* p) {
  return std::string("Parameters and input should have same data type. Got input: ") + std::to_string(x->dtype) + " " +
         which + ": " + std::to_string(p->dtype);
}

// [rows, last extent] of a tensor of at least one axis.
std::vector<int64_t> as_matrix(Tensor* t) {
  // Needed before shape.back(), which is undefined on an empty vector.
  if (t->ndim < 1) kelto::ErrorMsg("Linear() needs tensors with at least one axis.");
  std::vector<int64_t> shape = t->shape;
  return {dim_to_second_last_axis(shape), shape.back()};
}

}  // namespace

LDense::LDense(int units_in, bool use_bias_in, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(kelto::layers::default_name(name_in, "dense", total_layers), dev_in, mem_level_in),
      units(units_in),
      use_bias(use_bias_in) {
  trainable = true;
  not_owner = true;
  distributed = false;
}

// The parent is ignored and trainable is not set here, so share and clone copy it over themselves.
LDense::LDense(Layer*, int units_in, bool use_bias_in, std::string name_in, int dev_in, int mem_level_in)
    : LinLayer(std::move(name_in), dev_in, mem_level_in), units(units_in), use_bias(use_bias_in) {}

LDense::~LDense() = default;

void LDense::reset_name_counter() { total_layers = 0; }

std::string LDense::plot(int flag) { return kelto::layers::plot_node(name, flag ? "bisque4" : "White"); }

void LDense::forward() {}
void LDense::backward() {}

Tensor* LDense::forward_dyn(Tensor* w, Tensor* bias, Tensor* x) {
  kelto::layers::require(x, "x", "Linear()");
  kelto::layers::require(w, "w", "Linear()");
  if (!(x->isFloatingType() || x->isComplexType()))
    kelto::ErrorMsg("Only Float or Complex type input is valid for Linear().", "");
  if (w->dtype != x->dtype) kelto::ErrorMsg(dtype_mismatch("w", x, w), "");
  return float_or_complex_forward(w, bias, x);
}

Tensor* LDense::float_or_complex_forward(Tensor* w, Tensor* bias, Tensor* x) {
  // Done first so that a tensor without axes is rejected before out_shape.back() is touched.
  const std::vector<int64_t> x_matrix = as_matrix(x);
  not_owner = true;
  if (use_bias) {
    kelto::layers::require(bias, "b", "Linear()");
    if (bias->dtype != x->dtype) kelto::ErrorMsg(dtype_mismatch("b", x, bias), "");
  }
  std::vector<int64_t> out_shape = x->shape;
  out_shape.back() = units;
  TensorPtr y(Tensor::empty_with_dtypes(out_shape, x->device, x->dtype));
  {
    // With x of [2, 3, 4] and 5 units, x is viewed as [6, 4], w is [4, 5] and y is [6, 5]. The
    // blocks end each view once it is no longer needed, so y is back to [2, 3, 5] when it is
    // returned.
    ScopedView y_view(y.get(), {dim_to_second_last_axis(out_shape), units});
    {
      ScopedView x_view(x, x_matrix);
      Tensor::mult2D_templates(x, 0, w, 0, y.get(), 0);
    }
    if (use_bias) kelto::sum2D_rowwise_templates(y.get(), bias, y.get());
  }
  output = y.get();
  return y.release();
}

Tensor* LDense::backward_dyn(Tensor* w, Tensor* bias, Tensor* x, Tensor* y_grad, int node) {
  kelto::layers::require(w, "w", "Linear()");
  if (w->isComplexType()) return complex_backward(w, bias, x, y_grad, node);
  return float_backward(w, bias, x, y_grad, node);
}

// Each branch stores a borrowed pointer to its result in gb, gW or input_delta and gives ownership
// to the caller.
Tensor* LDense::float_backward(Tensor* w, Tensor* bias, Tensor* x, Tensor* g, int node) {
  not_owner = true;
  kelto::layers::require(g, "y_grad", "Linear()");
  if (node == 2) {
    if (!use_bias) kelto::ErrorMsg("Invoke bias gradient calculation with `use_bias` == False.", "");
    kelto::layers::require(bias, "b", "Linear()");
    TensorPtr result(Tensor::zeros_templates(bias->options));
    // The bias was added to every row, so its gradient is the sum of g over the rows: [6, 5]
    // reduces to [5].
    ScopedView g_view(g, as_matrix(g));
    kelto::reduce_sum2D_templates(g, result.get(), 0, 1);
    gb = result.get();
    return result.release();
  }
  if (node == 1) {
    kelto::layers::require(x, "x", "Linear()");
    TensorPtr result(Tensor::zeros_templates(w->options));
    ScopedView x_view(x, as_matrix(x));
    ScopedView g_view(g, as_matrix(g));
    // Computes x transposed times g: [4, 6] by [6, 5] gives the weight's [4, 5].
    kelto::mult2D_templates(x, 1, g, 0, result.get(), 1);
    gW = result.get();
    return result.release();
  }
  if (node == 0) {
    kelto::layers::require(x, "x", "Linear()");
    TensorPtr result(Tensor::zeros_templates(x->options));
    {
      ScopedView g_view(g, as_matrix(g));
      ScopedView dx_view(result.get(), as_matrix(x));
      // Computes g times w transposed: [6, 5] by [5, 4] gives [6, 4], written through a view so
      // that the result keeps x's full shape.
      Tensor::mult2D_templates(g, 0, w, 1, result.get(), 1);
    }
    input_delta = result.get();
    return result.release();
  }
  kelto::ErrorMsg("NOT impl grad for this Node", kelto::file_location("src/layers/dense", 332, "float_backward"));
}

Tensor* LDense::complex_backward(Tensor* w, Tensor* bias, Tensor* x, Tensor* g, int node) {
  const char* message = nullptr;
  if (node == 0) message = "Invokes grad function of input with linear is not trainable.";
  if (node == 1) message = "Invokes grad function of weight with linear is not trainable.";
  if (node == 2) message = "Invokes grad function of bias with linear is not trainable.";
  // An unknown node returns null here, whereas float_backward raises an error.
  if (message == nullptr) return nullptr;
  if (!trainable) kelto::ErrorMsg(message, "");
  kelto::layers::require(x, "x", "Linear()");
  kelto::layers::require(g, "y_grad", "Linear()");

  // The real passes below remember their intermediate results; the complex
  // call leaves the remembered gradients as they were.
  Tensor* const kept_gW = gW;
  Tensor* const kept_gb = gb;
  Tensor* const kept_input_delta = input_delta;
  // The passes point gW, gb or input_delta at temporaries that are freed on return. Restoring in a
  // destructor keeps those pointers from dangling, even when a pass throws.
  struct Restore {
    LDense* layer;
    Tensor *w, *b, *x;
    ~Restore() {
      layer->gW = w;
      layer->gb = b;
      layer->input_delta = x;
    }
  } restore{this, kept_gW, kept_gb, kept_input_delta};

  kelto::layers::ComplexParts xp(x), wp(w), gp(g);
  kelto::layers::ComplexParts bp(use_bias ? bias : nullptr);
  auto pass = [&](Tensor* wr, Tensor* br, Tensor* xr, Tensor* gr) { return TensorPtr(float_backward(wr, br, xr, gr, node)); };

  TensorPtr p, q;
  if (node == 2) {
    // The bias gradient is a plain sum, so the real and imaginary parts do not mix.
    p = pass(wp.re(), bp.re(), xp.re(), gp.re());
    q = pass(wp.im(), bp.im(), xp.im(), gp.im());
  } else if (node == 1) {
    // Forms conj(x) transposed times g. For scalars x = 1+2i and g = 3+4i, the real part is 1*3 +
    // 2*4 = 11 and the imaginary part is 1*4 - 2*3 = -2. The weight parts passed in only supply
    // the result's options.
    p = pass(wp.re(), bp.re(), xp.re(), gp.re());
    TensorPtr p2 = pass(wp.re(), bp.re(), xp.im(), gp.im());
    p->add_tensor_inplace_templates(p2.get());
    q = pass(wp.im(), bp.im(), xp.re(), gp.im());
    TensorPtr q2 = pass(wp.im(), bp.im(), xp.im(), gp.re());
    q->sub_tensor_inplace_templates(q2.get());
  } else {
    // Forms g times conj(w) transposed. For scalars w = 2+i and g = 1+3i, the real part is 1*2 +
    // 3*1 = 5 and the imaginary part is 3*2 - 1*1 = 5.
    p = pass(wp.re(), bp.re(), xp.re(), gp.re());
    TensorPtr p2 = pass(wp.im(), bp.im(), xp.re(), gp.im());
    p->add_tensor_inplace_templates(p2.get());
    q = pass(wp.re(), bp.re(), xp.im(), gp.im());
    TensorPtr q2 = pass(wp.im(), bp.im(), xp.im(), gp.re());
    q->sub_tensor_inplace_templates(q2.get());
  }
  // The tensor being differentiated is handed over as the reference for the result's precision.
  Tensor* precision = node == 0 ? x : (node == 1 ? w : bias);
  return kelto::layers::compose_complex(p.get(), q.get(), precision);
}

// Values are copied into the existing tensors rather than swapping pointers, so layers sharing
// them see the update. A null bias leaves the bias unchanged.
void LDense::update_weights(Tensor* w, Tensor* bias) {
  if (W == nullptr) kelto::ErrorMsg("update_weights() needs the layer's weight tensor.");
  kelto::layers::copy_values(w, W);
  if (bias != nullptr) {
    if (this->b == nullptr) kelto::ErrorMsg("update_weights() needs the layer's bias tensor.");
    kelto::layers::copy_values(bias, this->b);
  }
}

void LDense::accumulate_accumulated_gradients(Tensor*, Tensor*) {}

void LDense::reset_accumulated_gradients() {
  if (accW == nullptr) kelto::ErrorMsg("reset_accumulated_gradients() needs enable_distributed() first.");
  accW->fill_(0.0f);
  if (use_bias && accb != nullptr) accb->fill_(0.0f);
}

void LDense::apply_accumulated_gradients() {}

// The copy borrows this layer's tensors instead of duplicating them. It relies on a fixed order in
// params, grads and acc_grads: weight first, bias second.
Layer* LDense::share(int index, int, std::vector<Layer*> parent_layers) {
  Layer* parent = kelto::layers::first_parent(parent_layers, "LDense");
  if (params.empty() || (use_bias && params.size() < 2))
    kelto::ErrorMsg("share() needs the dense layer's parameter tensors.");
  auto* copy = new LDense(parent, units, use_bias, kelto::layers::share_name(index, name), dev, mem_level);
  copy->source_layer = this;
  copy->shared_params = true;
  copy->trainable = trainable;
  copy->W = params[0];
  if (use_bias) copy->b = params[1];
  if (distributed) {
    copy->accW = acc_grads[0];
    copy->acc_grads.push_back(copy->accW);
    if (use_bias) {
      copy->accb = acc_grads[1];
      copy->acc_grads.push_back(copy->accb);
    }
  }
  copy->params.push_back(copy->W);
  if (use_bias) copy->params.push_back(copy->b);
  // Gradients are optional, so a layer that has none yet can still be shared.
  if (!grads.empty()) {
    copy->gW = grads[0];
    copy->grads.push_back(copy->gW);
    if (use_bias && grads.size() > 1) {
      copy->gb = grads[1];
      copy->grads.push_back(copy->gb);
    }
  }
  return copy;
}

// The clone receives no parameter tensors, only settings.
Layer* LDense::clone(int, int, std::vector<Layer*> parent_layers, int dev_in) {
  Layer* parent = kelto::layers::first_parent(parent_layers, "LDense");
  auto* copy = new LDense(parent, units, use_bias, "clone_" + name, dev_in, mem_level);
  copy->source_layer = this;
  copy->trainable = trainable;
  if (distributed) {
    // Must precede enable_distributed, which reads the weight's row count from the input's shape.
    copy->input = input;
    copy->enable_distributed();
  }
  return copy;
}

// Allocates zeroed accumulators shaped like the parameters: an input of [32, 10] with 5 units
// gives [10, 5] and [5]. The weight is pushed before the bias, the order share depends on.
void LDense::enable_distributed() {
  if (input == nullptr || input->ndim < 2) kelto::ErrorMsg("enable_distributed() needs an input with two axes.");
  distributed = true;
  accW = Tensor::zeros({input->shape[1], units}, option);
  acc_grads.push_back(accW);
  if (use_bias) {
    accb = Tensor::zeros({units}, option);
    acc_grads.push_back(accb);
  }
}

// After a real backward call this is the tensor that call returned, so it is valid only while the
// caller keeps it.
Tensor* LDense::get_gw() { return gW; }
Tensor* LDense::get_gb() { return gb; }
