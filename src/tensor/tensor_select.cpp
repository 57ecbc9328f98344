// Selection front ends of Tensor: range texts (every axis kept), index-list
// texts (single-index axes dropped) with their gradients, and advanced
// indexing by an index tensor.
#include <memory>

#include "descriptors/descriptor_tensor.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_core.h"
#include "utils/error.h"
#include "utils/shape_helpers.h"

namespace {

using TensorPtr = std::unique_ptr<Tensor>;

std::unique_ptr<SelDescriptorV2> built_v2(const std::vector<std::string>& ranges, Tensor* t) {
  auto desc = std::make_unique<SelDescriptorV2>(ranges, t->device);
  desc->build(t->shape);
  return desc;
}

// Drops the axes selected by one integer (extent 1, flag set); [1] when
// nothing is left.
void drop_single_index_axes(Tensor* result, const std::vector<int64_t>& flags, int line, const char* func) {
  if (static_cast<size_t>(result->ndim) != flags.size()) {
    kelto::ErrorMsg("Incompatible dimensions with keep_dims", kelto::file_location("src/tensor/tensor_core", line, func));
  }
  std::vector<int64_t> kept;
  for (size_t d = 0; d < flags.size(); ++d)
    if (!(result->shape[d] == 1 && flags[d] != 0)) kept.push_back(result->shape[d]);
  if (kept.empty()) kept.push_back(1);
  result->reshape_(kept);
}

// Runs f with `t` shaped as `shape` for the call, restoring its own shape
// afterwards (also when f raises).
template <typename F>
void with_shape(Tensor* t, const std::vector<int64_t>& shape, F&& f) {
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
  if (value->shape != desc.output_shape) {
    value->info();
    kelto::ErrorMsg("Incompatible dimensions", kelto::file_location("src/tensor/tensor_core", 1140, "set_select_templates"));
  }
  // The kernel moves elements of this tensor's width through both buffers.
  if (value->dtype != dtype) kelto::ErrorMsg("set_select() set tensors should have same data type as origin tensor.");
  kelto::set_select_templates(this, value, &desc);
  mark_written();
}

Tensor* Tensor::select_ndim_templates(const std::vector<std::string>& ranges) {
  auto desc = built_v2(ranges, this);
  TensorPtr result(empty_with_dtypes(desc->output_shape, device, dtype));
  kelto::selectV2_ndim_templates(this, result.get(), desc.get());
  drop_single_index_axes(result.get(), desc->keep_dims, 914, "select_ndim_templates");
  return result.release();
}

void Tensor::set_select_ndim_templates(const std::vector<std::string>& ranges, Tensor* value) {
  if (value->dtype != dtype) kelto::ErrorMsg("set_select() set tensors should have same data type as origin tensor.");
  auto desc = built_v2(ranges, this);
  if (value->shape == desc->output_shape) {
    kelto::set_select_ndim_templates(this, value, desc.get());
  } else if (value->numel == kelto::utils::shape2size(desc->output_shape)) {
    with_shape(value, desc->output_shape, [&] { kelto::set_select_ndim_templates(this, value, desc.get()); });
  } else {
    kelto::ErrorMsg("Incompatible dimensions", kelto::file_location("src/tensor/tensor_core", 1123, "set_select_ndim_templates"));
  }
  mark_written();
}

namespace {

// A gradient of the selection's shape or its element count, added at the
// full tensor's width.
void check_selection_grad(Tensor* full, const SelDescriptorV2& desc, Tensor* grad, int line, const char* func) {
  if (grad->dtype != full->dtype) kelto::ErrorMsg("select_grad() gradient should have same data type as origin tensor.");
  if (grad->shape != desc.output_shape && grad->numel != kelto::utils::shape2size(desc.output_shape)) {
    kelto::ErrorMsg("Incompatible dimensions", kelto::file_location("src/tensor/tensor_core", line, func));
  }
}

void add_at_selection(Tensor* full, SelDescriptorV2* desc, Tensor* grad) {
  with_shape(grad, desc->output_shape, [&] { kelto::selectv2_bp_templates(grad, full, desc); });
}

}  // namespace

Tensor* Tensor::select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad) {
  auto desc = built_v2(ranges, this);
  check_selection_grad(this, *desc, grad, 894, "select_ndim_grad_templates");
  TensorPtr result(zeros_with_dtypes(shape, device, dtype));
  add_at_selection(result.get(), desc.get(), grad);
  return result.release();
}

void Tensor::add_select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad) {
  auto desc = built_v2(ranges, this);
  check_selection_grad(this, *desc, grad, 894, "add_select_ndim_grad_templates");
  add_at_selection(this, desc.get(), grad);
}

Tensor* Tensor::set_select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad) {
  if (grad->dtype != dtype) {
    kelto::ErrorMsg("set_select_grad() set tensors should have same data type as origin tensor.");
  }
  if (!kelto::sameShape(grad, this)) {
    kelto::ErrorMsg("grad for set_selectv2 not valid",
                    kelto::file_location("src/tensor/tensor_core", 1096, "set_select_ndim_grad_templates"));
  }
  auto desc = built_v2(ranges, this);
  TensorPtr result(zeros_with_dtypes(desc->output_shape, device, dtype));
  kelto::set_select_ndim_grad_templates(grad, result.get(), desc.get());
  drop_single_index_axes(result.get(), desc->keep_dims, 1077, "set_select_ndim_grad_templates");
  return result.release();
}

namespace {

// The int32 form of an index tensor: the tensor itself or a converted copy
// (owned by the holder).
struct Int32Index {
  Tensor* tensor;
  TensorPtr owned;
  explicit Int32Index(Tensor* indices) : tensor(indices) {
    if (indices->dtype != kelto::kInt32 && indices->dtype != kelto::kInt64) {
      kelto::ErrorMsg(
          "Not valid advance index for tensor indexing\xEF\xBF\xBD\xEF\xBF\xBDuse int32 tensor or int64 tensor as "
          "advance index.");
    }
    if (indices->dtype == kelto::kInt64) {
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
  Int32Index index(indices);
  TensorPtr result(Tensor::zeros_with_dtypes(shape, self->device, self->dtype));
  dispatch(index.tensor, result.get());
  return result.release();
}

}  // namespace

Tensor* Tensor::adv_indexing_templates(int K, int M, int N, std::vector<int64_t> mshape, std::vector<int32_t> strides,
                                       Tensor* indices, std::vector<int64_t> output_shape) {
  return adv_indexing_into_zeros(this, indices, output_shape, [&](Tensor* index, Tensor* result) {
    kelto::adv_indexing_templates_impl(K, M, N, mshape, strides, this, index, result);
  });
}

Tensor* Tensor::adv_indexing_grad_templates(int K, int M, int N, std::vector<int64_t> mshape,
                                            std::vector<int32_t> strides, Tensor* indices,
                                            std::vector<int64_t> ingrad_shape) {
  return adv_indexing_into_zeros(this, indices, ingrad_shape, [&](Tensor* index, Tensor* result) {
    kelto::adv_indexing_grad_templates_impl(K, M, N, mshape, strides, this, index, result);
  });
}

void Tensor::set_adv_indexing_templates(int K, int M, int N, std::vector<int64_t> mshape,
                                        std::vector<int32_t> strides, Tensor* indices, Tensor* value) {
  Int32Index index(indices);
  check_same_dtype(this, value);
  kelto::set_adv_indexing_templates_impl(K, M, N, mshape, strides, this, index.tensor, value);
  mark_written();
}

Tensor* Tensor::set_adv_indexing_grad_templates(int K, int M, int N, std::vector<int64_t> mshape,
                                                std::vector<int32_t> strides, Tensor* indices,
                                                std::vector<int64_t> out_shape) {
  return adv_indexing_into_zeros(this, indices, out_shape, [&](Tensor* index, Tensor* result) {
    kelto::set_adv_indexing_grad_templates_impl(K, M, N, mshape, strides, this, index, result);
  });
}
