#pragma once
// Tensor lists from Python: pybind11 turns a None entry into a null pointer,
// which is an argument error of the caller, not a native failure.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

class Tensor;

namespace kelto::bindings {

inline const std::vector<Tensor*>& tensors_without_none(const std::vector<Tensor*>& list, const char* function) {
  for (const Tensor* t : list) {
    if (t == nullptr) throw pybind11::type_error(std::string(function) + "() takes a list of Tensors, not None");
  }
  return list;
}

}  // namespace kelto::bindings
