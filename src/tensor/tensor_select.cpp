// Selection front ends of Tensor: range texts (every axis kept), index-list
// texts (single-index axes dropped) with their gradients, and advanced
// indexing by an index tensor.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "descriptors/descriptor_tensor.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_core.h"
#include "utils/error.h"
#include "utils/shape_helpers.h"

namespace {

using TensorPtr = std::unique_ptr<Tensor>;

// Callers read output_shape from the descriptor, so it is built on the tensor's shape before it is
// handed out.
std::unique_ptr<SelDescriptorV2> built_v2(const std::vector<std::string>& ranges, Tensor* t) {
  auto desc = std::make_unique<SelDescriptorV2>(ranges, t->device);
  desc->build(t->shape);
  return desc;
}

// The shape of a read of `desc`: its axes selected by one integer dropped,
// [1] when nothing is left.
std::vector<int64_t> read_shape(const SelDescriptorV2& desc) {
  std::vector<int64_t> kept;
  kept.reserve(desc.output_shape.size());
  // Extent 1 alone does not drop an axis, since a range may also select one element. With
  // output_shape [1, 5, 1] and keep_dims [1, 0, 0] the first axis goes and the last stays, giving
  // [5, 1].
  for (size_t d = 0; d < desc.output_shape.size(); ++d)
    if (!(desc.output_shape[d] == 1 && desc.keep_dims[d] != 0)) kept.push_back(desc.output_shape[d]);
  if (kept.empty()) kept.push_back(1);
  return kept;
}

// Runs f with `t` shaped as `shape` for the call, restoring its own shape
// afterwards (also when f raises).
template <typename F>
void with_shape(Tensor* t, const std::vector<int64_t>& shape, F&& f) {
  // A copy, not a reference, because reshape_ changes the tensor's own shape.
  const std::vector<int64_t> own = t->shape;
  t->reshape_(shape);
  try {
    f();
  } catch (...) {
    t->reshape_(own);
    throw;
  }
  t->reshape_(own);
}

}  // namespace

// The result takes output_shape as it is, so an axis narrowed to one element stays with extent 1.
Tensor* Tensor::select_templates(const std::vector<std::string>& ranges) {
  SelDescriptor desc(ranges, device);
  desc.build(shape);
  TensorPtr result(empty_with_dtypes(desc.output_shape, device, dtype));
  kelto::select_templates(this, result.get(), &desc);
  return result.release();
}

void Tensor::set_select_templates(const std::vector<std::string>& ranges, Tensor* value) {
  SelDescriptor desc(ranges, device);
  desc.build(shape);
  // The shape must match exactly here; a value with only the right element count is refused,
  // unlike in write_selection.
  if (value->shape != desc.output_shape) {
    // Prints the refused value's shape, strides and device to help trace the mismatch, since the
    // message holds none of them.
    value->info();
    kelto::ErrorMsg("Incompatible dimensions", kelto::file_location("src/tensor/tensor_core", 1140, "set_select_templates"));
  }
  // The kernel moves elements of this tensor's width through both buffers.
  if (value->dtype != dtype) kelto::ErrorMsg("set_select() set tensors should have same data type as origin tensor.");
  kelto::set_select_templates(this, value, &desc);
  // Comes after the kernel, so a refused or failed write does not reach it.
  mark_written();
}

namespace {

// The elements `desc` selects from `t`, its single-index axes dropped.
Tensor* read_selection(Tensor* t, SelDescriptorV2* desc) {
  // The kernels walk the selection's layout, whatever the result's shape.
  TensorPtr result(Tensor::empty_with_dtypes(read_shape(*desc), t->device, t->dtype));
  // Dropping axes of extent 1 leaves the element count unchanged, so a result of the shorter shape
  // has room for the whole selection.
  kelto::selectV2_ndim_templates(t, result.get(), desc);
  return result.release();
}

// Whether the elements of `a` and `b` lie in one piece of memory, in part.
bool elements_overlap(const Tensor* a, const Tensor* b) {
  // Compares half-open byte ranges, each numel times the element size long. Bytes 0 to 16 and 16
  // to 32 only touch and do not overlap; 0 to 16 and 8 to 24 do.
  const auto begin_a = reinterpret_cast<uintptr_t>(a->getRawData());
  const auto begin_b = reinterpret_cast<uintptr_t>(b->getRawData());
  const auto end_a = begin_a + static_cast<uintptr_t>(a->numel) * kelto::dtype_size(a->dtype);
  const auto end_b = begin_b + static_cast<uintptr_t>(b->numel) * kelto::dtype_size(b->dtype);
  return begin_a < end_b && begin_b < end_a;
}

// Writes `value` (the selection's shape or its element count) at the
// elements `desc` selects from `t`.
void write_selection(Tensor* t, Tensor* value, SelDescriptorV2* desc) {
  // Checked before any copy is made, so a value of the wrong dtype is refused without cost.
  if (value->dtype != t->dtype) {
    kelto::ErrorMsg("set_select() set tensors should have same data type as origin tensor.");
  }
  // A value sharing the elements it is written into is read whole first: the
  // write would otherwise read elements it has already overwritten.
  TensorPtr copy;
  // The device is compared first because addresses mean something to each other only within one
  // device.
  if (value->device == t->device && elements_overlap(t, value)) {
    // The clone is held by copy until the function returns, so value stays valid through the write
    // below.
    copy.reset(value->clone_with_dtypes());
    value = copy.get();
  }
  if (value->shape == desc->output_shape) {
    kelto::set_select_ndim_templates(t, value, desc);
  } else if (value->numel == kelto::utils::shape2size(desc->output_shape)) {
    // Accepts a value whose shape differs only in layout, such as [5] for a selection of [1, 5].
    // The value is reshaped in place for the call, so it must not be used elsewhere meanwhile.
    with_shape(value, desc->output_shape, [&] { kelto::set_select_ndim_templates(t, value, desc); });
  } else {
    kelto::ErrorMsg("Incompatible dimensions",
                    kelto::file_location("src/tensor/tensor_core", 1123, "set_select_ndim_templates"));
  }
  t->mark_written();
}

}  // namespace

Tensor* Tensor::select_ndim_templates(const std::vector<std::string>& ranges) {
  // The temporary descriptor lives until the end of the full expression, so the raw pointer is
  // valid for the whole call.
  return read_selection(this, built_v2(ranges, this).get());
}

void Tensor::set_select_ndim_templates(const std::vector<std::string>& ranges, Tensor* value) {
  write_selection(this, value, built_v2(ranges, this).get());
}

namespace {

// Shared end of the text and the axis forms of filling: one element is written over the selection,
// so there is no value shape to check and no overlap to resolve.
void fill_selection(Tensor* t, const void* element, SelDescriptorV2* desc) {
  kelto::fill_select_ndim_templates(t, element, desc);
  t->mark_written();
}

}  // namespace

void Tensor::fill_select_ndim_templates(const std::vector<std::string>& ranges, const void* element) {
  fill_selection(this, element, built_v2(ranges, this).get());
}

// Takes selections that are already parsed, so no range texts are read. From build_from on it
// follows the same path as select_ndim_templates.
Tensor* Tensor::select_axes(std::vector<kelto::utils::AxisSelection> axes, std::vector<int64_t> dropped) {
  SelDescriptorV2 desc(device);
  desc.build_from(std::move(axes), std::move(dropped), shape);
  return read_selection(this, &desc);
}

Tensor* Tensor::select_positions(int64_t axis, std::vector<int64_t> positions) {
  // A negative axis is refused, although negative positions are counted from the end below.
  if (axis < 0 || axis >= ndim) {
    kelto::ErrorMsg("select_positions: axis " + std::to_string(axis) + " is not an axis of a tensor of " +
                        std::to_string(ndim) + " dimensions",
                    KELTO_HERE);
  }
  std::vector<kelto::utils::AxisSelection> axes;
  axes.reserve(shape.size());
  // Every axis starts as a full selection: its whole extent from 0 with step 1 and no position
  // list. Only the chosen axis is replaced afterwards.
  for (int64_t extent : shape) axes.push_back(kelto::utils::AxisSelection{extent, 0, 1, {}});
  const int64_t extent = shape[axis];
  // With extent 5, position -1 becomes 4 and position 3 stays 3.
  for (int64_t& p : positions) p = p < 0 ? p + extent : p;
  const int64_t count = static_cast<int64_t>(positions.size());
  // The braces are evaluated from left to right, so positions[0] is read before the list is moved
  // away. An empty list takes 0 as its start, since it has no first element.
  axes[axis] = kelto::utils::AxisSelection{count, count > 0 ? positions[0] : 0, 1, std::move(positions)};
  // The zeros mark no axis as dropped, so choosing a single position still leaves an axis of
  // extent 1.
  return select_axes(std::move(axes), std::vector<int64_t>(shape.size(), 0));
}

void Tensor::set_select_axes(std::vector<kelto::utils::AxisSelection> axes, Tensor* value) {
  SelDescriptorV2 desc(device);
  // No axis is marked as dropped. The value is matched against the descriptor's output_shape in
  // write_selection, or by element count alone.
  desc.build_from(std::move(axes), std::vector<int64_t>(shape.size(), 0), shape);
  write_selection(this, value, &desc);
}

void Tensor::fill_select_axes(std::vector<kelto::utils::AxisSelection> axes, const void* element) {
  SelDescriptorV2 desc(device);
  desc.build_from(std::move(axes), std::vector<int64_t>(shape.size(), 0), shape);
  fill_selection(this, element, &desc);
}

namespace {

// A gradient of the selection's shape or its element count, added at the
// full tensor's width.
void check_selection_grad(Tensor* full, const SelDescriptorV2& desc, Tensor* grad, int line, const char* func) {
  if (grad->dtype != full->dtype) kelto::ErrorMsg("select_grad() gradient should have same data type as origin tensor.");
  // The element count is enough because a read drops its single-index axes: the gradient of a [5]
  // result fits the selection [1, 5].
  if (grad->shape != desc.output_shape && grad->numel != kelto::utils::shape2size(desc.output_shape)) {
    kelto::ErrorMsg("Incompatible dimensions", kelto::file_location("src/tensor/tensor_core", line, func));
  }
}

// Gives the kernel the gradient in the selection's own shape and restores the gradient's shape
// afterwards, also when the kernel raises.
void add_at_selection(Tensor* full, SelDescriptorV2* desc, Tensor* grad) {
  with_shape(grad, desc->output_shape, [&] { kelto::selectv2_bp_templates(grad, full, desc); });
}

}  // namespace

// This tensor supplies only shape, device and dtype; its values are not read. The result starts at
// zero because elements outside the selection have no gradient and the kernel adds onto what is
// there.
Tensor* Tensor::select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad) {
  auto desc = built_v2(ranges, this);
  check_selection_grad(this, *desc, grad, 894, "select_ndim_grad_templates");
  TensorPtr result(zeros_with_dtypes(shape, device, dtype));
  add_at_selection(result.get(), desc.get(), grad);
  return result.release();
}

// Adds straight into this tensor, which saves the full-size zero tensor that the form above
// allocates for each call.
void Tensor::add_select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad) {
  auto desc = built_v2(ranges, this);
  check_selection_grad(this, *desc, grad, 894, "add_select_ndim_grad_templates");
  add_at_selection(this, desc.get(), grad);
}

// The gradient for the value that was written: it picks the selected elements out of the full-size
// grad, so grad must have this tensor's shape. The result has the shape of a read, without
// single-index axes.
Tensor* Tensor::set_select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad) {
  if (grad->dtype != dtype) {
    kelto::ErrorMsg("set_select_grad() set tensors should have same data type as origin tensor.");
  }
  if (!kelto::sameShape(grad, this)) {
    kelto::ErrorMsg("grad for set_selectv2 not valid",
                    kelto::file_location("src/tensor/tensor_core", 1096, "set_select_ndim_grad_templates"));
  }
  auto desc = built_v2(ranges, this);
  TensorPtr result(zeros_with_dtypes(read_shape(*desc), device, dtype));
  kelto::set_select_ndim_grad_templates(grad, result.get(), desc.get());
  return result.release();
}

namespace {

// The int32 form of an index tensor: the tensor itself or a converted copy
// (owned by the holder).
struct Int32Index {
  // Points at the caller's tensor or at the converted copy in owned, so it must not be used after
  // this holder is gone.
  Tensor* tensor;
  TensorPtr owned;
  explicit Int32Index(Tensor* indices) : tensor(indices) {
    if (indices->dtype != kelto::kInt32 && indices->dtype != kelto::kInt64) {
      kelto::ErrorMsg(
          "Not valid advance index for tensor indexing\xEF\xBF\xBD\xEF\xBF\xBDuse int32 tensor or int64 tensor as "
          "advance index.");
    }
    if (indices->dtype == kelto::kInt64) {
      // The kernels receive int32 indices, so int64 ones are converted once here; int32 input is
      // used without a copy.
      owned.reset(indices->toDtype(kelto::kInt32));
      tensor = owned.get();
    }
  }
};

void check_same_dtype(Tensor* a, Tensor* b) {
  if (a->dtype != b->dtype) kelto::ErrorMsg("advanced indexing needs tensors of one data type");
}

}  // namespace

namespace {

// The read-like forms: a zero result of `shape` filled by `dispatch`.
template <typename F>
Tensor* adv_indexing_into_zeros(Tensor* self, Tensor* indices, const std::vector<int64_t>& shape, F&& dispatch) {
  // The holder stays in scope across dispatch, which keeps a converted index alive while the
  // kernel reads it.
  Int32Index index(indices);
  TensorPtr result(Tensor::zeros_with_dtypes(shape, self->device, self->dtype));
  dispatch(index.tensor, result.get());
  return result.release();
}

}  // namespace

// The geometry arguments go to the kernel as given; only the index dtype is checked on the way.
Tensor* Tensor::adv_indexing_templates(int K, int M, int N, std::vector<int64_t> mshape, std::vector<int32_t> strides,
                                       Tensor* indices, std::vector<int64_t> output_shape) {
  return adv_indexing_into_zeros(this, indices, output_shape, [&](Tensor* index, Tensor* result) {
    kelto::adv_indexing_templates_impl(K, M, N, mshape, strides, this, index, result);
  });
}

Tensor* Tensor::adv_indexing_grad_templates(int K, int M, int N, std::vector<int64_t> mshape,
                                            std::vector<int32_t> strides, Tensor* indices,
                                            std::vector<int64_t> ingrad_shape) {
  // The result's shape comes from the caller, while its dtype and device are those of this tensor,
  // which the kernel takes as its input.
  return adv_indexing_into_zeros(this, indices, ingrad_shape, [&](Tensor* index, Tensor* result) {
    kelto::adv_indexing_grad_templates_impl(K, M, N, mshape, strides, this, index, result);
  });
}

void Tensor::set_adv_indexing_templates(int K, int M, int N, std::vector<int64_t> mshape,
                                        std::vector<int32_t> strides, Tensor* indices, Tensor* value) {
  // Writes in place and has no result to fill, so it holds the index itself instead of going
  // through adv_indexing_into_zeros. Index and value dtypes are both checked before the kernel
  // changes anything.
  Int32Index index(indices);
  check_same_dtype(this, value);
  kelto::set_adv_indexing_templates_impl(K, M, N, mshape, strides, this, index.tensor, value);
  mark_written();
}

Tensor* Tensor::set_adv_indexing_grad_templates(int K, int M, int N, std::vector<int64_t> mshape,
                                                std::vector<int32_t> strides, Tensor* indices,
                                                std::vector<int64_t> out_shape) {
  // Although it belongs to the write, this gradient is read-like: it fills a new tensor of
  // out_shape and leaves this one unmarked.
  return adv_indexing_into_zeros(this, indices, out_shape, [&](Tensor* index, Tensor* result) {
    kelto::set_adv_indexing_grad_templates_impl(K, M, N, mshape, strides, this, index, result);
  });
}
