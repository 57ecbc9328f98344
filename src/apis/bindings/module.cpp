// Entry point of the _core extension module.
#include <map>

#include "apis/bindings/bindings.h"
#include "apis/bindings/python_version.h"
#include "utils/engine_threads.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// Builds the _core module when Python imports it: PyInit__core checks the interpreter version,
// creates the module, has this function fill it and then starts the engine team. The binders find
// their target modules through the getter M.
void pybind11_init__core(py::module_& root) {
  root.doc() = "_core module";

  std::map<std::string, py::module_> modules;
  modules.emplace("", root);
  // M refers to the local map, so it must not be kept after this function returns.
  ModuleGetter M = [&](const std::string& ns) -> py::module_& {
    auto it = modules.find(ns);
    if (it == modules.end())
      throw std::runtime_error("Attempt to access pybind11::module for namespace " + ns + " before it was created!!!");
    return it->second;
  };

  // A parent must be listed before its children. The entry {"", "kelto"} gets the key "kelto"; a
  // child x of it would get "kelto::x".
  const std::pair<std::string, std::string> submodules[] = {{"", "kelto"}};
  for (const auto& [parent, name] : submodules) {
    const std::string key = parent.empty() ? name : parent + "::" + name;
    py::module_ sub = M(parent).def_submodule(name.c_str(), ("Bindings for " + parent + "::" + name + " namespace").c_str());
    modules.emplace(key, sub);
  }

  bind_kelto_tensor_tensor(M);
  bind_kelto_losses_loss(M);
  bind_kelto_layers_layer(M);
  bind_kelto_apis_kelto(M);
}

// Static storage, because Python keeps using the definition after import.
PyModuleDef core_module_def;

}  // namespace
}  // namespace bindings
}  // namespace kelto

extern "C" PYBIND11_EXPORT PyObject* PyInit__core() {
  const char* running = Py_GetVersion();
  if (!kelto::bindings::python_version_compatible(ZAZEZAD_PYTHON_VERSION, running)) {
    PyErr_Format(PyExc_ImportError,
                 "Python version mismatch: module was compiled for Python %s, but the interpreter version is "
                 "incompatible: %s.",
                 ZAZEZAD_PYTHON_VERSION, running);
    return nullptr;
  }
  try {
    auto m = py::module_::create_extension_module("_core", nullptr, &kelto::bindings::core_module_def);
    kelto::bindings::pybind11_init__core(m);
    kelto::start_engine_team();
    return m.release().ptr();
  } catch (py::error_already_set& e) {
    // C++ exceptions must not cross into the C caller, so they become ImportError with a null
    // return.
    PyErr_SetString(PyExc_ImportError, e.what());
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  return nullptr;
}
