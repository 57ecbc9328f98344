// Tensor methods of the reductions, sorts, norms and matrix products.
#include <pybind11/stl.h>

#include <memory>
#include <vector>

#include "apis/bindings/bindings.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

// Binds reductions, sorts, norms and matrix products to the Python Tensor class. Most reductions
// come as a pair of overloads, one over the whole tensor and one over a list of axes, and map
// straight to C++ members. The three matrix products instead use local wrappers that check the
// operands, get the result shape from product_shape, allocate the result and let a static Tensor
// member fill it. New tensors pass to Python as raw pointers that it then owns.
constexpr auto kOwned = py::return_value_policy::take_ownership;
using Axes = std::vector<int>;

// The result shape of op(A)·op(B) from the extents of the last two axes.
std::vector<int64_t> product_shape(Tensor* A, Tensor* B, int ta, int tb, const char* flag_message) {
  // Both tensors need at least two axes, which the callers check first. The leading extents are
  // copied from A alone, so bmm and matmul compare them with B's beforehand.
  const int ra = A->ndim, rb = B->ndim;
  if ((ta != 0 && ta != 1) || (tb != 0 && tb != 1)) ErrorMsg(flag_message);
  std::vector<int64_t> shape(A->shape.begin(), A->shape.end() - 2);
  // A set flag swaps the roles of the last two axes. With A [5,2,3], B [5,4,3], ta=0 and tb=1, the
  // leading part is [5], A gives 2 and B gives its second-to-last extent 4, so the result is
  // [5,2,4].
  shape.push_back(ta ? A->shape[ra - 1] : A->shape[ra - 2]);
  shape.push_back(tb ? B->shape[rb - 2] : B->shape[rb - 1]);
  return shape;
}

Tensor* mult2D(Tensor* A, Tensor* B, int ta, int tb) {
  if (!sameDtype(A, B)) ErrorMsg("Not same data type for tensor's dot product.");
  // The rank check must precede product_shape, which indexes the last two axes of both tensors.
  // For 2-D input the leading part it copies is empty.
  if (A->ndim != 2 || B->ndim != 2) ErrorMsg("Only 2D tensors");
  const auto shape = product_shape(A, B, ta, tb, " ta ,tb should be [0,0],[0,1],[1,0],[1,1]");
  // The unique_ptr frees the result if the multiplication throws; release then passes ownership to
  // the binding, whose kOwned policy makes Python delete it. The result takes A's dtype and
  // device.
  std::unique_ptr<Tensor> C(new Tensor(shape, Tensor::option_code(A->dtype, A->device)));
  Tensor::mult2D_templates(A, ta, B, tb, C.get(), 0);
  return C.release();
}

Tensor* bmm(Tensor* A, Tensor* B, int ta, int tb) {
  if (!sameDevice(A, B)) ErrorMsg("Tensors in different devices", "Tensor::bmm");
  if (A->ndim != 3 || B->ndim != 3) ErrorMsg("bmm needs two 3-D tensors", "Tensor::bmm");
  // Batch extents must be equal; an extent of 1 is not broadcast.
  if (A->shape[0] != B->shape[0]) ErrorMsg("bmm needs equal batch extents", "Tensor::bmm");
  const auto shape = product_shape(A, B, ta, tb, " ta ,tb should be [0,0],[0,1],[1,0],[1,1]");
  std::unique_ptr<Tensor> C(new Tensor(shape, Tensor::option_code(A->dtype, A->device)));
  Tensor::bmm_templates(A, ta, B, tb, C.get());
  return C.release();
}

Tensor* matmul(Tensor* A, Tensor* B, int ta, int tb) {
  if (!sameDevice(A, B)) ErrorMsg("Tensors in different devices", "Tensor::matmul4D");
  if (A->ndim != 4 || B->ndim != 4) ErrorMsg("Only 4D tensors", "Tensor::matmul4D");
  // The first two axes both count as batch axes: [2,8,5,3] times [2,8,3,7] gives [2,8,5,7].
  if (A->shape[0] != B->shape[0] || A->shape[1] != B->shape[1]) {
    ErrorMsg("Tensors should have same first two dim size ", "Tensor::matmul4D");
  }
  const auto shape = product_shape(A, B, ta, tb, " ta,tb should be [0,0],[0,1],[1,0],[1,1]");
  // The device check comes before the allocation, so nothing has been created yet if it throws.
  CheckDev(A->device);
  std::unique_ptr<Tensor> C(new Tensor(shape, Tensor::option_code(A->dtype, A->device)));
  Tensor::matmul4D_templates(A, ta, B, tb, C.get());
  return C.release();
}

// Wraps each pointer in a Python object that owns it, keeping the order. An empty vector gives an
// empty list, and a null pointer would appear as None.
py::list owned_list(std::vector<Tensor*> tensors) {
  py::list result;
  for (Tensor* t : tensors) result.append(py::cast(t, kOwned));
  return result;
}

}  // namespace

void bind_tensor_reduce(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def("max", py::overload_cast<>(&Tensor::max_templates), kOwned);
  // Axes is filled from a Python sequence, so one axis is written [0] and not 0. Here and in sum
  // keepdims must be given, whereas the other axis reductions default it to false.
  cls.def("max", py::overload_cast<Axes, bool>(&Tensor::max_templates), py::arg("axis"), py::arg("keepdims"), kOwned);
  // Without an explicit policy pybind11 applies its automatic one, which takes ownership if the
  // member returns a pointer.
  cls.def("argmax", py::overload_cast<>(&Tensor::argmax_dtypes));
  cls.def("argmax", py::overload_cast<Axes, bool>(&Tensor::argmax_dtypes), " argmax(vector<int> axis, bool keepdims)",
          py::arg("axis"), py::arg("keepdims") = false, kOwned);
  cls.def("min", py::overload_cast<>(&Tensor::min_dtypes), kOwned);
  cls.def("min", py::overload_cast<Axes, bool>(&Tensor::min_dtypes), "Tensor* min(vector<int> axis, bool keepdims);",
          py::arg("axis"), py::arg("keepdims") = false, kOwned);
  cls.def("argmin", py::overload_cast<>(&Tensor::argmin_dtypes));
  cls.def("argmin", py::overload_cast<Axes, bool>(&Tensor::argmin_dtypes), py::arg("axis"), py::arg("keepdims") = false,
          kOwned);
  cls.def("sum", py::overload_cast<>(&Tensor::sum_templates), kOwned);
  cls.def("sum", py::overload_cast<Axes, bool>(&Tensor::sum_templates), "Obtain the sum of all the values in the tensor;",
          py::arg("axis"), py::arg("keepdims"), kOwned);
  cls.def("l2_norm", py::overload_cast<>(&Tensor::l2_norm_templates), kOwned);
  // Unlike the other axis overloads, this takes a single int axis and returns a Python list of
  // tensors, because the C++ member yields several pointers.
  cls.def(
      "l2_norm", [](Tensor& t, int axis, bool keepdims) { return owned_list(t.l2_norm_templates(axis, keepdims)); }, "",
      py::arg("axis"), py::arg("keepdims") = false);
  cls.def("l2_norm_grad", &Tensor::l2_norm_grad_templates, "l2_norm_grad with axis", py::arg("out_grad").none(false),
          py::arg("reduce_square_sum").none(false), py::arg("axis"), kOwned);
  cls.def("flip", &Tensor::flip_templates, "flip", py::arg("axis"), kOwned);
  cls.def("mean", py::overload_cast<>(&Tensor::mean_templates), kOwned);
  cls.def("mean", py::overload_cast<Axes, bool>(&Tensor::mean_templates),
          "Obtain the mean of all the values in the tensor;", py::arg("axis"), py::arg("keepdims") = false, kOwned);
  cls.def("median", py::overload_cast<>(&Tensor::median_templates), kOwned);
  cls.def("median", py::overload_cast<Axes, bool>(&Tensor::median_templates),
          "Obtain the median value of all the elements in the tensor;", py::arg("axis"), py::arg("keepdims") = false,
          kOwned);
  // A list does not convert to bool, so std([0]) passes over this overload and reaches the axis
  // form; var works alike.
  cls.def("std", py::overload_cast<bool>(&Tensor::std_templates), py::arg("unbiased") = true, kOwned);
  cls.def("std", py::overload_cast<Axes, bool, bool>(&Tensor::std_templates),
          "Obtain the standard deviation of all the values in the tensor;", py::arg("axis"), py::arg("keepdims") = false,
          py::arg("unbiased") = true, kOwned);
  cls.def("var", py::overload_cast<bool>(&Tensor::var_templates), py::arg("unbiased") = true, kOwned);
  cls.def("var", py::overload_cast<Axes, bool, bool>(&Tensor::var_templates),
          "Obtain the variance of all the values in the tensor;", py::arg("axis"), py::arg("keepdims") = false,
          py::arg("unbiased") = true, kOwned);
  cls.def("trace", &Tensor::trace_templates, py::arg("k"), kOwned);
  // Static, with no receiver to supply the extents, so the shape is passed in.
  cls.def_static("trace_grad", &Tensor::trace_grad_templates, py::arg("ograd").none(false), py::arg("shape"),
                 py::arg("k"), kOwned);
  cls.def("sort", &Tensor::reduced_sort_templates, py::arg("axis"), py::arg("descending") = false,
          py::arg("stable") = true, kOwned);
  cls.def("argsort", &Tensor::reduced_argsort_templates, py::arg("axis"), py::arg("descending") = false,
          py::arg("stable") = true, kOwned);

  // The wrappers dereference A and B at once, so none(false) is required on both. With ta and tb
  // left at 0 neither operand is transposed.
  cls.def_static("mult2D", &mult2D, py::arg("A").none(false), py::arg("B").none(false), py::arg("ta") = 0,
                 py::arg("tb") = 0, kOwned);
  cls.def_static("bmm", &bmm, py::arg("A").none(false), py::arg("B").none(false), py::arg("ta") = 0, py::arg("tb") = 0,
                 kOwned);
  cls.def_static("matmul", &matmul, py::arg("A").none(false), py::arg("B").none(false), py::arg("ta") = 0,
                 py::arg("tb") = 0, kOwned);
}

}  // namespace bindings
}  // namespace kelto
