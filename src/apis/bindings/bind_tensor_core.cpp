// Tensor methods of inspection, shape manipulation, selection, advanced
// indexing and broadcasting.
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "apis/bindings/python_element_value.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// Exposes shape changes, selection, indexed reads and writes, and broadcasting on the Python
// Tensor class. Most entries forward directly to a native method; results marked kNew become
// Python-owned and are deleted with their wrapper, so the native side must not keep or free them.
// Two entries need code of their own: fill_select turns a Python number into the tensor's element
// type first, and broadcast passes its results through result_object because they may be the
// operands themselves.
constexpr auto kNew = py::return_value_policy::take_ownership;

// A native result that is one of the operands is returned as that operand's
// Python object; any other result is a new object owning the tensor.
py::object result_object(Tensor* result, const py::object& a, const py::object& b) {
  // The test compares addresses, not contents. When a and b are the same Python object, this first
  // check already answers for both.
  if (result == a.cast<Tensor*>()) return a;
  if (result == b.cast<Tensor*>()) return b;
  // Reached only for a tensor that is neither operand, so giving Python the duty to delete it
  // cannot clash with the wrapper of a or b.
  return py::cast(result, kNew);
}

}  // namespace

void bind_tensor_core(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  // The lambda discards whatever the native call gives back, so Python receives None.
  cls.def(
      "info", [](Tensor& t) { t.info(); },
      "Print shape, device and size information.\n\n  \n    void\n\nC++: Tensor::info() --> void");
  cls.def("getShape", &Tensor::getShape);

  cls.def("swapaxis_", &Tensor::swapaxis_inplace_templates, py::arg("axis1"), py::arg("axis2"),
          "C++: Tensor::swapaxis_(int, int) --> void");
  cls.def("swapaxis", &Tensor::swapaxis_templates, py::arg("axis1"), py::arg("axis2"), kNew);
  cls.def("flatten", &Tensor::flatten_templates, py::arg("axis1") = 0, py::arg("axis2") = -1, kNew);
  // overload_cast picks one C++ overload by its parameter list, since the bare member name is
  // ambiguous. The Python sequence is copied into a std::vector for the call, so the caller's list
  // is never changed.
  cls.def("transpose_", py::overload_cast<const std::vector<int>&>(&Tensor::transpose_inplace_templates),
          py::arg("dims"), "In-place transpose of tensor dimensions void transpose_(const vector<int>& dims);");
  cls.def("transpose", py::overload_cast<const std::vector<int>&>(&Tensor::transpose_templates), py::arg("dims"),
          kNew, " transpose of tensor dimensions Tensor* transpose(const vector<int>& dims);");
  cls.def("transpose_", py::overload_cast<>(&Tensor::transpose_inplace_templates),
          "In-place transpose of tensor dimensions void transpose_();");
  cls.def("transpose", py::overload_cast<>(&Tensor::transpose_templates), kNew,
          " transpose of tensor dimensions Tensor* transpose();");
  cls.def("permute", &Tensor::permute_templates, py::arg("dims"), kNew,
          "calculate permutation for tensor ,and output to new tensor");
  cls.def("permute_", &Tensor::permute_inplace_templates, py::arg("dims"), "calculate permutation for tensor in-place");
  cls.def("reshape", &Tensor::reshape_templates, py::arg("new_shape"), kNew,
          "C++: Tensor::reshape(const vector<int>&) --> Tensor*");
  cls.def("reshape_", &Tensor::reshape_inplace_templates, py::arg("new_shape"),
          "C++: Tensor::reshape_(const vector<int>&) --> void");
  // pybind11 chooses among the three forms by argument: squeeze_(1) matches the int form,
  // squeeze_([0, 2]) the vector form and squeeze_() the one without arguments. An integer is not a
  // sequence, so the first two do not compete.
  cls.def("squeeze_", py::overload_cast<int>(&Tensor::squeeze_inplace_templates), py::arg("axis"));
  cls.def("squeeze_", py::overload_cast<const std::vector<int>&>(&Tensor::squeeze_inplace_templates), py::arg("axis"));
  cls.def("squeeze_", py::overload_cast<>(&Tensor::squeeze_inplace_templates));
  cls.def("squeeze", py::overload_cast<int>(&Tensor::squeeze_templates), py::arg("axis"), kNew);
  cls.def("squeeze", py::overload_cast<const std::vector<int>&>(&Tensor::squeeze_templates), py::arg("axis"), kNew);
  cls.def("squeeze", py::overload_cast<>(&Tensor::squeeze_templates), kNew);
  cls.def("unsqueeze_", &Tensor::unsqueeze_inplace_templates, py::arg("axis") = 0);
  cls.def("unsqueeze", &Tensor::unsqueeze_templates, py::arg("axis") = 0, kNew);

  // Arguments given by position follow the order of the py::arg names, which must match the native
  // parameter order; swapping two names here would silently relabel the keywords without moving
  // any value.
  cls.def("adv_indexing", &Tensor::adv_indexing_templates, py::arg("N"), py::arg("M"), py::arg("K"),
          py::arg("mshape"), py::arg("strides"), py::arg("indices").none(false), py::arg("output_shape"), kNew);
  cls.def("adv_indexing_grad", &Tensor::adv_indexing_grad_templates, py::arg("N"), py::arg("M"), py::arg("K"),
          py::arg("mshape"), py::arg("strides"), py::arg("indices").none(false), py::arg("ingrad_shape"), kNew);
  cls.def("set_adv_indexing", &Tensor::set_adv_indexing_templates, py::arg("N"), py::arg("M"), py::arg("K"),
          py::arg("mshape"), py::arg("strides"), py::arg("indices").none(false), py::arg("value").none(false));
  cls.def("set_adv_indexing_grad", &Tensor::set_adv_indexing_grad_templates, py::arg("N"), py::arg("M"),
          py::arg("K"), py::arg("mshape"), py::arg("strides"), py::arg("indices").none(false), py::arg("out_shape"),
          kNew);
  cls.def("select", &Tensor::select_ndim_templates, py::arg("indices"), kNew,
          "Select elements by one index text per leading axis.\n\nC++: Tensor::select(vector<string>) --> Tensor*");
  cls.def("select_bp", &Tensor::select_ndim_grad_templates, py::arg("indices"), py::arg("out_grad").none(false), kNew);
  cls.def("select_bp_", &Tensor::add_select_ndim_grad_templates, py::arg("indices"), py::arg("out_grad").none(false),
          "Add out_grad into this tensor at the selected positions (select_bp gathered in place).");
  cls.def("set_select", &Tensor::set_select_ndim_templates, py::arg("indices"), py::arg("A").none(false));
  cls.def(
      "fill_select",
      [](Tensor& self, const std::vector<std::string>& indices, py::handle value) {
        // The tag carries the C++ type for self.dtype, so the body is compiled once per element
        // type and the matching one runs.
        with_element_type(self.dtype, [&](auto tag) {
          using T = typename decltype(tag)::type;
          // Converted before the native call, so a value that cannot be converted throws while the
          // elements are still untouched. For an int32 tensor, 3.7 is cast to 3 here. The native
          // method gets the address of this local, which is valid only until the lambda returns.
          const T element = element_value<T>(value);
          self.fill_select_ndim_templates(indices, &element);
        });
      },
      py::arg("indices"), py::arg("value"),
      "Sets every element the index texts select to the number value (a Python bool, int, float or\n"
      "complex), converted to this tensor's dtype with a C cast.");
  cls.def("set_select_bp", &Tensor::set_select_ndim_grad_templates, py::arg("indices"),
          py::arg("out_grad").none(false), kNew);

  cls.def_static(
      "broadcast",
      [](py::object a, py::object b) {
        // The operands arrive as Python objects so that the same objects can be handed back later;
        // a and b also hold references that keep both tensors alive during the call. Without
        // none(false) below, None would cast to a null pointer here.
        std::vector<Tensor*> pair = Tensor::broadcast_templates(a.cast<Tensor*>(), b.cast<Tensor*>());
        py::list out;
        // If the native call returns a new tensor and then b, Python gets a list of a new object
        // and b itself. A caller that writes in place into a returned tensor may therefore be
        // writing into its own operand.
        out.append(result_object(pair[0], a, b));
        out.append(result_object(pair[1], a, b));
        return out;
      },
      py::arg("A").none(false), py::arg("B").none(false));
  cls.def_static("broadcast_to", &Tensor::broadcast_to_templates, py::arg("A").none(false), py::arg("shape"), kNew);
}

}  // namespace bindings
}  // namespace kelto
