// _core.kelto functions that join, repeat, pad, pack, gather and scatter.
#include <pybind11/stl.h>

#include "apis/bindings/bindings.h"
#include "apis/bindings/tensor_lists.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_core.h"
#include "tensor/tensor_utils_create.h"
#include "tensor/tensor_utils_join.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// Exposes the joining, repeating, padding, packing and indexing functions together with their
// gradients. Most entries bind a native function directly; lambdas step in where a list of tensors
// must first be checked for None or where the result is a tensor paired with a list of ints. A
// returned tensor passes to Python under this policy, which makes the Python object delete it.
constexpr auto kNew = py::return_value_policy::take_ownership;

// Casts the tensor with the ownership policy here, because the caller returns a finished tuple and
// a policy given to m.def would no longer reach the pointer inside it. The ints become a Python
// list.
py::tuple tensor_and_list(const std::pair<Tensor*, std::vector<int>>& result) {
  py::object tensor = py::cast(result.first, kNew);
  return py::make_tuple(tensor, py::cast(result.second));
}

}  // namespace

void bind_kelto_core(py::module_& m) {
  m.def(
      "concat",
      [](std::vector<Tensor*> tensors, unsigned axis) {
        // A None inside the list would convert to a null pointer, which none(false) on an argument
        // does not prevent for list elements, so the list goes through tensors_without_none first.
        // The axis is unsigned: -1 fails conversion with a TypeError, so callers must pass a
        // non-negative axis.
        return kelto::concat_templates(tensors_without_none(tensors, "concat"), axis);
      },
      py::arg("A"), py::arg("shape"), kNew,
        " concat a vector of tensor ptr to a new tensor .");
  m.def("tile", &kelto::tile_templates, py::arg("A").none(false), py::arg("reps"), kNew,
        " repeat a tensor  to a new tensor along repeat times of each dim.");
  m.def("TileGrad", &kelto::TileGrad_templates, py::arg("t").none(false), py::arg("dims"), py::arg("reps"), kNew,
        " get grad of tile operation");
  // Follows the same rules as concat: the elements are checked for None and a negative axis is
  // refused.
  m.def(
      "stack", [](std::vector<Tensor*> tensors, unsigned axis) { return kelto::stack_templates(tensors_without_none(tensors, "stack"), axis); },
      py::arg("A"), py::arg("axis"), kNew, " stack a vector of tensor ptr to a new tensor .");
  m.def("copyTensor", &kelto::copyTensor_with_dtypes, py::arg("src").none(false), py::arg("dst").none(false), " ");
  m.def("show_tensor_map_info", &kelto::show_tensor_map_info, "");

  // None of the five arguments has a default. The batch sizes go in under the keyword _lengths,
  // and the result is a (tensor, list) tuple.
  m.def(
      "pad_packed_sequence",
      [](Tensor* data, std::vector<int> batch_sizes, bool batch_first, float pad_value, int total_length) {
        return tensor_and_list(
            kelto::pad_packed_sequence_templates(data, batch_sizes, batch_first, pad_value, total_length));
      },
      py::arg("A").none(false), py::arg("_lengths"), py::arg("batch_first"), py::arg("pad_value"),
      py::arg("total_legnth"));
  m.def("pad_pack_sequence_backward", &kelto::pad_pack_sequence_grad_templates, py::arg("A").none(false),
        py::arg("_lengths"), py::arg("batch_first") = false, kNew, "pad_pack_sequence_backward");
  m.def("pack_padded_sequence_backward", &kelto::pack_padded_sequence_grad_templates, py::arg("A").none(false),
        py::arg("input_size"), py::arg("_batch_sizes"), py::arg("batch_first") = false, kNew,
        "pack_padded_sequence_backward");
  // Returns a (tensor, list) tuple as pad_packed_sequence does, but here batch_first may be left
  // out and is then false.
  m.def(
      "pack_padded_sequence",
      [](Tensor* padded, std::vector<int> lengths, bool batch_first) {
        return tensor_and_list(kelto::pack_padded_sequence_templates(padded, lengths, batch_first));
      },
      py::arg("A").none(false), py::arg("_lengths"), py::arg("batch_first") = false, "pack_padded_sequence");
  m.def(
      "pad_sequence",
      [](std::vector<Tensor*> sequences, bool batch_first, float pad_value) {
        return kelto::pad_sequence_templates(tensors_without_none(sequences, "pad_sequence"), batch_first, pad_value);
      },
      py::arg("A"), py::arg("batch_first") = false,
        py::arg("pad_value") = 0, kNew, "pad_sequence");
  // input and index follow a defaulted argument yet have no default themselves, so leaving out
  // batch_first works only when those two are passed by keyword.
  m.def("pad_sequence_grad", &kelto::pad_sequence_grad_templates, py::arg("A").none(false),
        py::arg("batch_first") = false, py::arg("input").none(false), py::arg("index"), kNew, "pad_sequence_grad");

  m.def("gather", &kelto::gather_templates, py::arg("input").none(false), py::arg("index").none(false),
        py::arg("axis"), kNew, "gather");
  // The order is self, src, index: the source comes before the index, and swapping the two is not
  // caught by the binding since both are tensors.
  m.def("scatter", &kelto::scatter_templates, py::arg("self").none(false), py::arg("src").none(false),
        py::arg("index").none(false), py::arg("axis"), kNew, "scatter");
  // if_src_grad has no default, so each caller must state which case it wants.
  m.def("scatter_grad", &kelto::scatter_grad_templates, py::arg("self").none(false), py::arg("ingrad_shape"),
        py::arg("indices").none(false), py::arg("axis"), py::arg("if_src_grad"), kNew, "scatter_grad");
  m.def("gather_grad", &kelto::gather_grad_templates, py::arg("input_grad").none(false),
        py::arg("out_grad").none(false), py::arg("index").none(false), py::arg("axis"), kNew, "gather_grad");
}

}  // namespace bindings
}  // namespace kelto
