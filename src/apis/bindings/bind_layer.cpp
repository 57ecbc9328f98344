// The Layer class of _core with its override trampoline, and the layer
// factories of _core.kelto. Layers are held by shared pointer: a native layer
// dies with its last owner.
#include <pybind11/stl.h>

#include <array>
#include <string>
#include <vector>

#include "apis/bindings/bindings.h"
#include "apis/kelto/layer_factories.h"
#include "layers/layer.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// Lets a Python subclass of Layer supply forward and backward. Native code
// reaches the Python methods through the virtual operations, from any thread:
// every override takes the interpreter lock for the whole call.
//
// A tensor returned by an override is owned by its Python object. The
// trampoline keeps that object (one per operation) until the same operation
// runs again or the layer dies, so the pointer it hands back stays valid while
// the caller uses it; a binding that wraps the pointer finds that same object.
// Native callers borrow such a result and must not delete it.
class PyCallBack_Layer : public Layer {
 public:
  // Copies the native state of an existing layer. The slots in kept_ start empty, so no Python
  // result is held until an override has run.
  explicit PyCallBack_Layer(const Layer& other) : Layer(other) {}

  // The last owner may let go on any thread, or after the interpreter has shut down, so both cases
  // are handled before the members are destroyed.
  ~PyCallBack_Layer() override {
    if (!Py_IsInitialized()) {
      // The interpreter is gone and took the tensors with it.
      for (py::object& kept : kept_) kept.release();
      // The released slots now hold null handles, so destroying kept_ after this return touches no
      // Python object.
      return;
    }
    // The slots are emptied in the body while the lock is held. kept_ itself is destroyed after
    // the body, when gil has already been released, and dropping a reference at that point would
    // be done without the lock.
    py::gil_scoped_acquire gil;
    for (py::object& kept : kept_) kept = py::object();
  }

  // Does nothing when the Python class defines no forward; it does not fall back to
  // Layer::forward.
  void forward() override {
    py::gil_scoped_acquire gil;
    if (py::function override = find("forward")) override();
  }

  // The Python method is named forward for this form and for the one taking x alone, so an
  // override must accept the argument counts its callers use. A null w or b reaches Python as
  // None. The arguments are passed by reference, so Python does not own them. Without an override
  // the result is null.
  Tensor* forward_dyn(Tensor* w, Tensor* b, Tensor* x) override {
    py::gil_scoped_acquire gil;
    py::function override = find("forward");
    return override ? keep(kForwardWBX, override(w, b, x)) : nullptr;
  }

  // Calls the Python backward with five arguments. The same method name also serves the forms with
  // none, one and three arguments.
  Tensor* backward_dyn(Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, int node) override {
    py::gil_scoped_acquire gil;
    py::function override = find("backward");
    return override ? keep(kBackwardWBXNode, override(w, b, x, y_grad, node)) : nullptr;
  }

  Tensor* forward_dyn(Tensor* x) override {
    py::gil_scoped_acquire gil;
    py::function override = find("forward");
    return override ? keep(kForwardX, override(x)) : nullptr;
  }

  // Shares its one-argument Python call with backward(Tensor*), but here the returned tensor is
  // kept and handed on, while that form ignores it.
  Tensor* backward_dyn(Tensor* y_grad) override {
    py::gil_scoped_acquire gil;
    py::function override = find("backward");
    return override ? keep(kBackwardGrad, override(y_grad)) : nullptr;
  }

  Tensor* backward_dyn(Tensor* y_grad, Tensor* y, Tensor* x) override {
    py::gil_scoped_acquire gil;
    py::function override = find("backward");
    return override ? keep(kBackwardGradYX, override(y_grad, y, x)) : nullptr;
  }

  void backward() override {
    py::gil_scoped_acquire gil;
    if (py::function override = find("backward")) override();
  }

  // Unlike the other overrides, this one falls back to the native version.
  void backward(Tensor* d) override {
    py::gil_scoped_acquire gil;
    py::function override = find("backward");
    if (!override) {
      // The qualified name switches off virtual dispatch; a plain backward(d) would call this
      // override again without end.
      Layer::backward(d);
      return;
    }
    override(d);
  }

  using Layer::backward_dyn;
  using Layer::forward_dyn;

 private:
  // One slot per operation that returns a tensor, with kSlots last because it sizes kept_. A new
  // operation of that kind needs its own slot: sharing one would drop a result that a caller of
  // the other operation still uses.
  enum Slot { kForwardWBX, kBackwardWBXNode, kForwardX, kBackwardGrad, kBackwardGradYX, kSlots };

  // Only a method a Python subclass defines counts; the bound native one of
  // Layer itself does not.
  py::function find(const char* name) const { return py::get_override(static_cast<const Layer*>(this), name); }

  // Turns the result of an override into a borrowed pointer. The caller must hold the interpreter
  // lock, since replacing a slot can destroy the previous tensor object. None empties the slot and
  // gives null.
  Tensor* keep(Slot slot, py::object result) {
    if (result.is_none()) {
      kept_[slot] = py::object();
      return nullptr;
    }
    // The type is tested before the slot changes, so a wrong result raises an error and leaves the
    // earlier tensor in place.
    if (!py::isinstance<Tensor>(result))
      throw py::cast_error("Unable to cast Python instance of type " + py::str(py::type::handle_of(result)).cast<std::string>() +
                           " to C++ type 'Tensor'");
    // The pointer is read before the move, which leaves result empty. It stays valid because the
    // slot now holds the object that owns the tensor.
    Tensor* tensor = result.cast<Tensor*>();
    kept_[slot] = std::move(result);
    return tensor;
  }

  // Indexed by Slot; each entry is empty or owns the latest tensor returned by that operation.
  std::array<py::object, kSlots> kept_;
};

using TensorList = std::vector<Tensor*>;

// Exposes the overloaded native operations under few Python names. Each static_cast selects one
// C++ overload, and pybind11 then picks among the bound forms by argument count: _forward takes 1,
// 3, 4 or 6 arguments and _backward 1, 2, 3, 5, 6 or 7. A new form with a count already in use
// would have to differ in its argument types.
void bind_layer_class(py::module_& m) {
  constexpr auto kNew = py::return_value_policy::take_ownership;
  py::class_<Layer, PyCallBack_Layer, std::shared_ptr<Layer>> layer(m, "Layer");
  // The sole constructor needs an existing layer to copy and always builds the trampoline, so a
  // Python subclass must pass a Layer to Layer.__init__ for its overrides to be reachable from
  // native code.
  layer.def(py::init([](const Layer& other) { return new PyCallBack_Layer(other); }));
  layer.def_readwrite("name", &Layer::name);
  layer.def_readwrite("trainable", &Layer::trainable);
  layer.def_readwrite("mem_level", &Layer::mem_level);

  layer.def("forward", static_cast<void (Layer::*)()>(&Layer::forward), "C++: Layer::forward() --> void");
  constexpr const char* kForwardDoc = "C++: Layer::forward_dyn(w b x) --> y";
  // w and b may be None and then arrive as null pointers, while x must be a tensor. The longer
  // forms below keep this rule.
  layer.def("_forward", static_cast<Tensor* (Layer::*)(Tensor*, Tensor*, Tensor*)>(&Layer::forward_dyn),
            kForwardDoc, py::arg("w"), py::arg("b"), py::arg("x").none(false), kNew);
  layer.def("_forward", static_cast<Tensor* (Layer::*)(Tensor*, Tensor*, Tensor*, bool)>(&Layer::forward_dyn),
            kForwardDoc, py::arg("w"), py::arg("b"), py::arg("x").none(false), py::arg("mode"), kNew);
  layer.def("_forward",
            static_cast<Tensor* (Layer::*)(Tensor*, Tensor*, Tensor*, bool, Tensor*, Tensor*)>(&Layer::forward_dyn),
            kForwardDoc, py::arg("w"), py::arg("b"), py::arg("x").none(false), py::arg("mode"), py::arg("global_mean"),
            py::arg("global_variance"), kNew);
  layer.def("_forward", static_cast<Tensor* (Layer::*)(Tensor*)>(&Layer::forward_dyn),
            "C++: Layer::forward_dyn(x) --> y", py::arg("x").none(false), kNew);

  layer.def("backward", static_cast<void (Layer::*)()>(&Layer::backward), "C++: Layer::backward() --> void");
  // The argument has no name, so it can be passed by position only.
  layer.def("backward", static_cast<void (Layer::*)(Tensor*)>(&Layer::backward),
            "C++: Layer::backward(class Tensor *) --> void", py::arg().none(false));

  layer.def("_backward", static_cast<Tensor* (Layer::*)(Tensor*)>(&Layer::backward_dyn),
            "C++: Layer::backward_dyn(y_grad) --> tensor", py::arg("y_grad").none(false), kNew);
  // A lambda receives the cache because the Python list is converted to a fresh vector for this
  // call; changes to that vector do not reach the caller's list.
  layer.def(
      "_backward", [](Layer& self, Tensor* y_grad, TensorList cache) { return self.backward_dyn(y_grad, cache); },
      "C++: Layer::backward_dyn(y_grad,mp_cache_indice) --> tensor", py::arg("y_grad").none(false), py::arg("mp_cache_indice"),
      kNew);
  layer.def("_backward", static_cast<Tensor* (Layer::*)(Tensor*, Tensor*, Tensor*)>(&Layer::backward_dyn),
            "C++: Layer::backward_dyn(y_grad,y,x) --> tensor", py::arg("y_grad").none(false), py::arg("y").none(false), py::arg("x").none(false), kNew);
  layer.def("_backward",
            static_cast<Tensor* (Layer::*)(Tensor*, Tensor*, Tensor*, Tensor*, int)>(&Layer::backward_dyn),
            "C++: Layer::backward_dyn(w b x grad node) --> tensor", py::arg("w"), py::arg("b"), py::arg("x").none(false),
            py::arg("y_grad").none(false), py::arg("node"), kNew);
  layer.def("_backward",
            static_cast<Tensor* (Layer::*)(Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, Tensor*, int)>(
                &Layer::backward_dyn),
            "C++: Layer::backward_dyn(w b x grad opa var node) --> tensor", py::arg("w"), py::arg("b"), py::arg("x").none(false),
            py::arg("y_grad").none(false), py::arg("opa"), py::arg("var"), py::arg("node"), kNew);
  layer.def(
      "_backward",
      [](Layer& self, Tensor* w, Tensor* b, Tensor* x, Tensor* y_grad, TensorList cache, int node) {
        return self.backward_dyn(w, b, x, y_grad, cache, node);
      },
      py::arg("w"), py::arg("b"), py::arg("x").none(false), py::arg("y_grad").none(false), py::arg("fwd_cache"), py::arg("node"), kNew);

  // The ownership policy on these three getters makes Python delete what it receives, so a getter
  // must give up the tensor it returns; one that the layer also frees would be deleted twice.
  layer.def("_get_saved_var", &Layer::get_saved_var, "C++: Layer::get_saved_var( ) --> y", kNew);
  layer.def("_get_fwd_cache", &Layer::get_fwd_cache, "C++: Layer::get_fwd_cache( ) --> y", kNew);
  layer.def("_get_saved_opa", &Layer::get_saved_opa, "C++: Layer::get_saved_opa( ) --> y", kNew);
  layer.def("update_weights", static_cast<void (Layer::*)(Tensor*, Tensor*)>(&Layer::update_weights),
            "C++: Layer::update_weights(class Tensor *, class Tensor *) --> void", py::arg("w"), py::arg("bias"));
  // The keywords contain a space, so in practice the two tensors are passed by position.
  layer.def("update_deltas", &Layer::update_deltas,
            "C++: Layer::update_deltas(class Tensor *, class Tensor *) --> void", py::arg("delta y").none(false),
            py::arg("delta x").none(false));
}

// Registers the mode form (padding a string) and then the values form
// (padding a list) of a convolution factory. The lists arrive as fresh
// conversions, so a factory that extends them in place changes nothing the
// caller sees.
template <typename Factory>
void def_conv(py::module_& m, const char* name, const char* doc, Factory factory, std::vector<int> unit,
              std::vector<int> zeros) {
  using Ints = std::vector<int>;
  // Both forms share their keywords and defaults apart from padding, whose type selects the form.
  // The string form is registered first, so a call without padding uses it: _Conv2D(16, [3, 3])
  // runs with strides [1, 1], padding "same", one group and dilation [1, 1].
  auto def = [&](auto form, auto padding) {
    m.def(name, form, doc, py::arg("filters"), py::arg("kernel_size"), py::arg("strides") = unit,
          py::arg("padding") = padding, py::arg("use_bias") = true, py::arg("groups") = 1,
          py::arg("dilation_rate") = unit, py::arg("name") = "", py::return_value_policy::take_ownership);
  };
  // The lists are by-value parameters, so factory receives modifiable vectors that belong to this
  // call. The stated return type turns the concrete layer into a Layer pointer, the type Python
  // knows.
  def([factory](int f, Ints k, Ints s, std::string p, bool bias, int g, Ints d, std::string n) -> Layer* {
    return factory(f, k, s, p, bias, g, d, n);
  }, "same");
  def([factory](int f, Ints k, Ints s, Ints p, bool bias, int g, Ints d, std::string n) -> Layer* {
    return factory(f, k, s, p, bias, g, d, n);
  }, zeros);
}

// Registers a pooling factory in a string and a list form, as def_conv does, but the default
// padding here is "valid". The default strides are the fixed list two and do not follow pool_size:
// pool_size=[3, 3] alone gives strides [2, 2], so overlapping windows.
template <typename Factory>
void def_pool(py::module_& m, const char* name, const char* doc, Factory factory, std::vector<int> two,
              std::vector<int> zeros) {
  constexpr auto kNew = py::return_value_policy::take_ownership;
  using Ints = const std::vector<int>&;
  m.def(
      name, [factory](Ints pool, Ints strides, std::string padding, std::string n) -> Layer* {
        return factory(pool, strides, padding, n);
      },
      doc, py::arg("pool_size") = two, py::arg("strides") = two, py::arg("padding") = "valid", py::arg("name") = "",
      kNew);
  // Reached when padding is a list; pybind11 does not convert a list to a string, so the first
  // form rejects it.
  m.def(
      name, [factory](Ints pool, Ints strides, Ints padding, std::string n) -> Layer* {
        return factory(pool, strides, padding, n);
      },
      doc, py::arg("pool_size") = two, py::arg("strides") = two, py::arg("padding") = zeros, py::arg("name") = "",
      kNew);
}

}  // namespace

void bind_kelto_layers_layer(ModuleGetter& M) { bind_layer_class(M("")); }

// Factories bound with kNew give their layer to Python, where the shared pointer of the Layer
// class holds it. The explicit Layer* return types matter because Layer is the registered class.
void bind_kelto_layer_factories(py::module_& m) {
  constexpr auto kNew = py::return_value_policy::take_ownership;
  using Ints = const std::vector<int>&;
  using Str = std::string;
  m.def(
      "_Activation", [](Str activation, std::vector<float> params, Str name) -> Layer* {
        return kelto::_Activation(activation, params, name);
      },
      "C++: kelto::Activation(string, vector<float>, string) --> class Layer*", py::arg("activation"),
      py::arg("params") = std::vector<float>{}, py::arg("name") = "", kNew);
  m.def(
      "_Softmax", [](int axis, Str name) -> Layer* { return kelto::_Softmax(axis, name); }, "", py::arg("axis") = -1,
      py::arg("name") = "", kNew);

  // The lambda takes padding as auto&, so one body compiles for both the string and the list form
  // and selects the matching _Conv2D overload. The last two lists set the default strides and
  // dilation, then the default padding of the list form, with one entry per spatial axis.
  def_conv(
      m, "_Conv2D", "2D convolution layer",
      [](int f, auto& k, auto& s, auto& p, bool bias, int g, auto& d, Str n) {
        return kelto::_Conv2D(f, k, s, p, bias, g, d, n);
      },
      {1, 1}, {0, 0});
  // One spatial axis, so the default lists have a single entry.
  def_conv(
      m, "_Conv1D", "1D convolution layer",
      [](int f, auto& k, auto& s, auto& p, bool bias, int g, auto& d, Str n) {
        return kelto::_Conv1D(f, k, s, p, bias, g, d, n);
      },
      {1}, {0});
  def_conv(
      m, "_ConvT2D", "2D convtransposed layer",
      [](int f, auto& k, auto& s, auto& p, bool bias, int g, auto& d, Str n) {
        return kelto::_ConvT2D(f, k, s, p, bias, g, d, n);
      },
      {1, 1}, {0, 0});

  // The Python name _Linear leads to the native factory _Dense.
  m.def(
      "_Linear", [](int ndim, bool use_bias, Str name) -> Layer* { return kelto::_Dense(ndim, use_bias, name); },
      "C++: kelto::Dense(class Layer*, int, bool, string) --> class Layer*", py::arg("ndim"),
      py::arg("use_bias") = true, py::arg("name") = "", kNew);
  // Despite the plural keyword, upscale_factors is a single int here and in _PixelUnshuffle.
  m.def(
      "_PixelShuffle", [](int factor, Str name) -> Layer* { return kelto::_PixelShuffle(factor, name); },
      "C++: kelto::_PixelShuffle( int,  string) --> class Layer*", py::arg("upscale_factors"), py::arg("name") = "",
      kNew);
  m.def(
      "_PixelUnshuffle", [](int factor, Str name) -> Layer* { return kelto::_PixelUnshuffle(factor, name); },
      "C++: kelto::_PixelUnshuffle( int,  string) --> class Layer*", py::arg("upscale_factors"),
      py::arg("name") = "", kNew);
  m.def(
      "_Embedding", [](int vocsize, int dim, Str name) -> Layer* { return kelto::_Embedding(vocsize, dim, name); },
      "C++: kelto::Embedding( int, int,  string) --> class Layer*", py::arg("vocsize"), py::arg("output_dim"),
      py::arg("name") = "", kNew);

  bind_kelto_loss_lookup(m);

  // affine has no default and must be given, while momentum, epsilon and name may be left out.
  m.def(
      "_BatchNormalization",
      [](bool affine, float momentum, float epsilon, Str name) -> Layer* {
        return kelto::_BatchNormalization(affine, momentum, epsilon, name);
      },
      "C++: kelto::BatchNormalization(class Layer*, bool, float, float, string) --> class Layer*",
      py::arg("affine"), py::arg("momentum") = 0.99f, py::arg("epsilon") = 1e-5f, py::arg("name") = "", kNew);
  m.def(
      "_LayerNormalization",
      [](bool affine, float epsilon, Str name) -> Layer* { return kelto::_LayerNormalization(affine, epsilon, name); },
      "C++: kelto::_LayerNormalization(bool, float, string) --> class Layer*", py::arg("affine"),
      py::arg("epsilon") = 1e-5f, py::arg("name") = "", kNew);
  // Python never frees this layer; it keeps its parent alive instead.
  m.def(
      "GroupNormalization",
      [](Layer* parent, int groups, float epsilon, bool affine, Str name) -> Layer* {
        return kelto::GroupNormalization(parent, groups, epsilon, affine, name);
      },
      "C++: kelto::GroupNormalization(class Layer*, int, float, bool, string) --> class Layer*", py::arg("parent").none(false),
      py::arg("groups"), py::arg("epsilon") = 0.001f, py::arg("affine") = true, py::arg("name") = "",
      py::return_value_policy::reference, py::keep_alive<0, 1>());

  // The const auto& padding accepts the string and the list alike, so def_pool can build both
  // forms from this one lambda. The lists give the default window and strides, [2], and the
  // default list padding, [0].
  def_pool(
      m, "_MaxPool1D", "MaxPooling1D dynamic operation.",
      [](Ints k, Ints s, const auto& p, Str n) { return kelto::_MaxPool1D(k, s, p, n); }, {2}, {0});
  def_pool(
      m, "_AvgPool1D", "_AvgPool1D dynamic operation.",
      [](Ints k, Ints s, const auto& p, Str n) { return kelto::_AvgPool1D(k, s, p, n); }, {2}, {0});
  // With two spatial axes the defaults become [2, 2] for window and strides, which halves each
  // axis of even length under "valid" padding: 32 by 32 gives 16 by 16.
  def_pool(
      m, "_MaxPool2D", "MaxPooling2D dynamic operation.",
      [](Ints k, Ints s, const auto& p, Str n) { return kelto::_MaxPool2D(k, s, p, n); }, {2, 2}, {0, 0});
  def_pool(
      m, "_AvgPool2D", "AvgPooling2D dynamic operation.",
      [](Ints k, Ints s, const auto& p, Str n) { return kelto::_AvgPool2D(k, s, p, n); }, {2, 2}, {0, 0});
}

}  // namespace bindings
}  // namespace kelto
