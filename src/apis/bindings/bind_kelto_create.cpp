// _core.kelto functions of the random seed.
#include "apis/bindings/bindings.h"
#include "memory/random.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {

void bind_kelto_create(py::module_& m) {
  m.def("set_random_seed", &::set_random_seed, py::arg("seed"), "set_random_seed");
  m.def("get_random_seed", &::get_random_seed, "get_random_seed");
}

}  // namespace bindings
}  // namespace kelto
