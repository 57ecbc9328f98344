#pragma once
// Shared declarations of the _core binding units.
#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <string>

#include "tensor/tensor.h"

namespace kelto {
namespace bindings {

// Maps a namespace name ("" for _core itself, "kelto" for the submodule) to
// its Python module while the module is built.
using ModuleGetter = std::function<pybind11::module_&(const std::string&)>;

void bind_kelto_tensor_tensor(ModuleGetter& M);
void bind_kelto_apis_kelto(ModuleGetter& M);
void bind_kelto_losses_loss(ModuleGetter& M);
void bind_kelto_layers_layer(ModuleGetter& M);

// Registered at the end of binding Tensor: the NumPy constructors and the
// buffer export.
void tensor_addons(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);
void kelto_addons(pybind11::module_& m);

// Function groups of _core.kelto, one per area, called by bind_kelto_apis_kelto.
void bind_kelto_reduce(pybind11::module_& m);
void bind_kelto_gate(pybind11::module_& m);
void bind_kelto_readout(pybind11::module_& m);
void bind_kelto_optim(pybind11::module_& m);
void bind_kelto_loss_lookup(pybind11::module_& m);
// The layer factories, with getLoss registered among them.
void bind_kelto_layer_factories(pybind11::module_& m);

// Method groups of Tensor, one per area, called by bind_kelto_tensor_tensor.
void bind_tensor_convert(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);
void bind_tensor_device(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);

// Functions of _core.kelto, one group per area, called by bind_kelto_apis_kelto.
void bind_kelto_device(pybind11::module_& m);
void bind_tensor_math(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);
void bind_tensor_comparison(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);
// Function groups of _core.kelto, one per area, called by bind_kelto_apis_kelto.
void bind_kelto_comparison(pybind11::module_& m);
void bind_kelto_math(pybind11::module_& m);
void bind_tensor_core(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);
void bind_tensor_create(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);
void bind_kelto_core(pybind11::module_& m);
void bind_kelto_create(pybind11::module_& m);
void bind_kelto_fast_paths(pybind11::module_& m);
void bind_tensor_reduce(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);
void bind_tensor_plain_key(pybind11::class_<Tensor, std::shared_ptr<Tensor>>& cls);

}  // namespace bindings
}  // namespace kelto
