// The Loss class of _core with its override trampoline, and getLoss of
// _core.kelto. Python never frees a native loss: every Loss that reaches it
// lives until the process ends.
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "losses/loss.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// Lets a Python subclass of Loss supply clone; the rest stays native.
class PyCallBack_Loss : public Loss {
 public:
  using Loss::Loss;
  explicit PyCallBack_Loss(const Loss& other) : Loss(other) {}

  Loss* clone() override {
    py::gil_scoped_acquire gil;
    py::function override = py::get_override(static_cast<const Loss*>(this), "clone");
    if (override) {
      py::object result = override();
      // The Python object owns nothing (Loss objects are never freed), so the
      // pointer stays valid after the result is dropped.
      return result.cast<Loss*>();
    }
    return Loss::clone();
  }
};

}  // namespace

void bind_kelto_losses_loss(ModuleGetter& M) {
  constexpr auto kNew = py::return_value_policy::take_ownership;
  py::module_& m = M("");
  py::class_<Loss, PyCallBack_Loss, std::unique_ptr<Loss, py::nodelete>> loss(m, "Loss");
  loss.def(py::init([](const Loss& other) { return new PyCallBack_Loss(other); }));
  loss.def_readwrite("name", &Loss::name);
  loss.def("_backward", &Loss::loss_backward, py::arg("T").none(false), py::arg("Y").none(false),
           py::arg("D").none(false), kNew);
  loss.def("_forward", &Loss::loss_forward, py::arg("T").none(false), py::arg("Y").none(false), kNew);
  loss.def("clone", &Loss::clone, "C++: Loss::clone() --> class Loss *", kNew);
  loss.def(
      "assign", [](Loss& self, const Loss& other) -> Loss& { return self = other; },
      "C++: Loss::operator=(const class Loss &) --> class Loss &", py::arg(""), py::return_value_policy::reference);
  loss.def(py::init<std::string>(), py::arg("name"));
}

void bind_kelto_loss_lookup(py::module_& m) {
  m.def("getLoss", &kelto::getLoss, "C++: kelto::getLoss(string) --> class Loss*", py::arg("type"),
        py::return_value_policy::take_ownership);
}

}  // namespace bindings
}  // namespace kelto
