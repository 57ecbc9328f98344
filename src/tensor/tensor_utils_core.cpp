/*
 * Carries out the shape changes, copies and indexed reads and writes of tensors, together with
 * their gradients. A function first validates shapes, dtypes, devices or indices as its operation
 * requires, allocates a result if it returns one, and then picks a host or GPU kernel by where the
 * tensors lie. The four advanced-indexing calls share one route that bounds-checks each index on
 * the host before a kernel runs. Gather and scatter share an operand check that also normalises
 * the axis. Row selection always runs on the host, with copies standing in for GPU tensors.
 * Returned tensors belong to the caller.
 */
#include "tensor/tensor_utils_core.h"

#include <atomic>
#include <memory>

#include "descriptors/descriptor_tensor.h"
#include "hardware/cpu/cpu_core.h"
#include "hardware/cpu/cpu_indexing.h"
#include "hardware/cpu/cpu_select.h"
#include "hardware/cpu/cpu_strided_copy.h"
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_gather.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_dispatch.h"
#include "utils/error.h"
#include "utils/print_vector.h"
#include "utils/shape_helpers.h"
#include "utils/engine_threads.h"

namespace kelto {
namespace {

using TensorPtr = std::unique_ptr<Tensor>;

bool all_host(Tensor* a, Tensor* b) { return a->isCPU() && b->isCPU(); }
// One GPU for both: a kernel cannot read another GPU's memory.
bool all_gpu(Tensor* a, Tensor* b) { return a->isGPU() && b->device == a->device; }

// A host copy of a tensor that lies elsewhere (the caller owns it).
Tensor* host_copy(Tensor* t) {
  // The copy is a raw pointer, so a copy that raises must delete it before the error travels on.
  Tensor* copy = Tensor::empty_with_dtypes(t->shape, 0, t->dtype);
  try {
    copyTensor_with_dtypes(t, copy);
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

// The counterpart of host_copy for a chosen device, with the same ownership. Advanced indexing
// uses it to bring a host index to the GPU of the data.
Tensor* device_copy(Tensor* t, int64_t device) {
  Tensor* copy = Tensor::empty_with_dtypes(t->shape, device, t->dtype);
  try {
    copyTensor_with_dtypes(t, copy);
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

}  // namespace

// Reads only the shape of in and reshapes out in place; no elements move, so out must already hold
// them. For shape [2, 3, 4, 5] with start 1 and end 2, merged grows to 3 and then 12, and out
// becomes [2, 12, 5].
void flatten_with_ndim_templates(Tensor* in, Tensor* out, int start, int end) {
  // Taken before the axes are normalised, so a tensor without dimensions can be flattened too:
  // maybe_warp_dim raises when ndim is 0.
  if (start == 0 && end == -1) {
    out->reshape_inplace_templates({-1});
    return;
  }
  start = maybe_warp_dim(start, in->ndim);
  end = maybe_warp_dim(end, in->ndim);
  if (end < start) ErrorMsg("Not correct dim for flatten.", KELTO_HERE);
  std::vector<int64_t> shape;
  int64_t merged = 1;
  for (int d = 0; d < in->ndim; ++d) {
    if (d < start || d > end) {
      shape.push_back(in->shape[d]);
    } else {
      merged *= in->shape[d];
      // The product is pushed once, at the last merged axis, so it lands between the untouched
      // leading and trailing extents.
      if (d == end) shape.push_back(merged);
    }
  }
  out->reshape_(shape);
}

Tensor* permute_templates(Tensor* in, const std::vector<int>& dims) {
  const size_t rank = static_cast<size_t>(in->ndim);
  if (dims.size() != rank) {
    ErrorMsg("permute size " + std::to_string(dims.size()) + " not equal to tensor shape " + std::to_string(rank),
             KELTO_HERE);
  }
  std::vector<int32_t> perm;
  std::vector<bool> taken(rank, false);
  for (int entry : dims) {
    // Normalising before the duplicate test catches one axis written in two ways: for rank 3, {0,
    // -1, 2} marks axis 2 at the -1 and raises at the 2. With the length check above, this makes
    // perm a full permutation.
    const int axis = maybe_warp_dim(entry, in->ndim);
    if (taken[axis]) ErrorMsg("dim " + std::to_string(entry) + " is not valid ", KELTO_HERE);
    taken[axis] = true;
    perm.push_back(axis);
  }
  TensorPtr result(Tensor::empty_with_dtypes(utils::permute_shape(in->shape, perm), in->device, in->dtype));
  permute_into(in, result.get(), perm);
  return result.release();
}

// Takes the axes as given: they must be a permutation of non-negative axes, and out must already
// have the permuted shape. permute_templates ensures both.
void permute_into(Tensor* in, Tensor* out, const std::vector<int32_t>& axes) {
  const element::CopyGeometry walk = utils::permute_geometry(in->shape, axes);
  route_agreeing_or_refuse(
      {in, out}, [&] { cpu_strided_copy(in, out, walk); }, [&] { gpu_strided_copy(in, out, walk); },
      "permute_templates");
}

// Reshapes a clone, so t keeps its own shape. If the new shape is refused, the unique_ptr frees
// the clone.
Tensor* reshape_templates(Tensor* t, const std::vector<int64_t>& shape) {
  TensorPtr copy(t->clone_with_dtypes());
  copy->reshape_(shape);
  return copy.release();
}

// Differs from reshape_templates only in cloning through clone() instead of clone_with_dtypes().
Tensor* reshape(Tensor* t, const std::vector<int64_t>& shape) {
  TensorPtr copy(t->clone());
  copy->reshape_(shape);
  return copy.release();
}

// Squeezes a clone in place and leaves t as it was; the axis goes on unchecked, in whatever form
// the caller gave it.
Tensor* squeeze_templates(Tensor* t, int axis) {
  TensorPtr copy(t->clone_with_dtypes());
  copy->squeeze_inplace_templates(axis);
  return copy.release();
}

Tensor* unsqueeze_templates(Tensor* t, int axis) {
  TensorPtr copy(t->clone_with_dtypes());
  copy->unsqueeze_inplace_templates(axis);
  return copy.release();
}

// The device of in alone picks the kernel, so the caller must have allocated out on that same
// device.
void expand_templates(Tensor* in, Tensor* out) {
  if (in->isCPU()) {
    cpu_expand_templates(in, out);
  } else {
    gpu_expand_templates(in, out);
  }
}

// Both tensors are listed so that their devices are compared before a kernel is chosen; the
// trailing string names the operation in the refusal.
void select_templates(Tensor* in, Tensor* out, SelDescriptor* desc) {
  route_agreeing_or_refuse(
      {in, out}, [&] { cpu_select_templates(in, out, desc); }, [&] { gpu_select_templates(in, out, desc); },
      "select_templates");
}

// Branches by hand because the operation exists on the host only: a pair on one GPU raises an
// error of its own, distinct from the one for tensors on different devices.
void set_select_templates(Tensor* target, Tensor* source, SelDescriptor* desc) {
  if (all_host(target, source)) {
    cpu_set_select_templates(target, source, desc);
  } else if (all_gpu(target, source)) {
    ErrorMsg("Not impl on GPU.\n");
  } else {
    ErrorMsg("Tensors in different devices", "set_select_templates");
  }
}

void selectV2_ndim_templates(Tensor* in, Tensor* out, SelDescriptorV2* desc) {
  route_agreeing_or_refuse(
      {in, out}, [&] { cpu_selectV2_templates(in, out, desc); }, [&] { gpu_selectV2_templates(in, out, desc); },
      "selectV2_ndim_templates");
}

void selectv2_bp_templates(Tensor* out_grad, Tensor* in_grad, SelDescriptorV2* desc) {
  route_agreeing_or_refuse(
      {out_grad, in_grad}, [&] { cpu_selectV2_bp_templates(out_grad, in_grad, desc); },
      [&] { gpu_selectV2_bp_templates(out_grad, in_grad, desc); }, "selectv2_bp_templates");
}

void set_select_ndim_templates(Tensor* target, Tensor* source, SelDescriptorV2* desc) {
  route_agreeing_or_refuse(
      {target, source}, [&] { cpu_set_selectv2_templates(target, source, desc); },
      [&] { gpu_set_selectv2_templates(target, source, desc); }, "set_select_ndim_templates");
}

// The element pointer carries no type, so the caller and the kernels must agree on the type of the
// value behind it. Only the target has a device to route by.
void fill_select_ndim_templates(Tensor* target, const void* element, SelDescriptorV2* desc) {
  route_agreeing_or_refuse(
      {target}, [&] { cpu_fill_selectv2_templates(target, element, desc); },
      [&] { gpu_fill_selectv2_templates(target, element, desc); }, "fill_select_ndim_templates");
}

void set_select_ndim_grad_templates(Tensor* out_grad, Tensor* source_grad, SelDescriptorV2* desc) {
  route_agreeing_or_refuse(
      {out_grad, source_grad}, [&] { cpu_set_selectv2_grad_templates(out_grad, source_grad, desc); },
      [&] { gpu_set_selectv2_grad_templates(out_grad, source_grad, desc); }, "set_select_ndim_grad_templates");
}

// The index holds D runs of K values, one run per indexed dimension, so value j of dimension i is
// at i * K + j. A value v is accepted when -extent <= v < extent: an extent of 4 takes -4 to 3.
void check_adv_indexing_if_outbounds_cpu(int K, int D, std::vector<int64_t>& extents, const int32_t* index) {
  if (K <= 0 || D <= 0) return;
  // An error may not leave the parallel region: the first bad value found is
  // recorded and raised after it.
  std::atomic<bool> failed{false};
  // Needs no lock: only the thread that wins the exchange on `failed` writes it, and it is read
  // after the loop, when all threads have joined.
  int32_t bad_value = 0;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(K)) num_threads(kelto::engine_threads_for(int64_t(D) * K))
  for (int i = 0; i < D; ++i) {
    // An OpenMP loop cannot be left with break, so the remaining iterations are skipped one by one
    // once a bad value is known.
    if (failed.load()) continue;
    const int64_t e = extents[i];
    for (int j = K - 1; j >= 0; --j) {
      const int32_t v = index[static_cast<int64_t>(i) * K + j];
      if (v < -static_cast<int32_t>(e) || v >= e) {
        bool expected = false;
        // When several dimensions hold bad values, thread timing decides which one is reported.
        if (failed.compare_exchange_strong(expected, true)) bad_value = v;
        break;
      }
    }
  }
  if (failed.load()) {
    ErrorMsg("index " + std::to_string(bad_value) + " out of bounds.",
             file_location("src/tensor/tensor_utils", 71, "check_adv_indexing_if_outbounds_cpu"));
  }
}

// Splits a flat offset into one index per dimension. With strides {12, 4, 1}, offset 23 gives 1
// with 11 left, then 2 with 3 left, so [1, 2, 3]. The last stride is taken as 1 and not read; ndim
// must be at least 1 and the other strides non-zero.
void OffsetToNdIndex(int offset, int32_t* index_out, int ndim, const int32_t* strides) {
  for (int d = 0; d < ndim - 1; ++d) {
    index_out[d] = offset / strides[d];
    offset -= index_out[d] * strides[d];
  }
  index_out[ndim - 1] = offset;
}

// The inverse of OffsetToNdIndex under the same conditions: [1, 2, 3] with strides {12, 4, 1}
// gives 12 + 8 + 3 = 23.
int NdIndexToOffset(const int32_t* index, int ndim, const int32_t* strides) {
  int offset = 0;
  for (int d = 0; d < ndim - 1; ++d) offset += index[d] * strides[d];
  return offset + index[ndim - 1];
}

std::vector<int64_t> GetFlatShape_cpu_gather(const std::vector<int64_t>& shape, int axis) {
  return GetFlatShapeForGatherCPU(shape, axis);
}

// Multiplies the extents from dimension d to the end: for {2, 3, 4}, d = 1 gives 12. A negative d
// starts at 0, giving 24 here, and a d past the end gives 1.
int NumberOfEachDim(std::vector<int32_t> shape, int d) {
  int product = 1;
  for (size_t k = static_cast<size_t>(std::max(d, 0)); k < shape.size(); ++k) product *= shape[k];
  return product;
}

namespace {

enum class AdvKind { kRead, kWrite, kReadGrad, kWriteGrad };

// Validates an advanced-indexing call before any element moves: the index
// dtype, every index value (also for the gradients, whose geometry comes from
// Python as well), and that every addressed block lies inside the full tensor
// and every packed block inside the packed one.
void check_adv_indexing(int K, int D, int B, std::vector<int64_t>& extents, std::vector<int32_t>& strides,
                        Tensor* full, Tensor* index, Tensor* packed) {
  // The values are read below through an int32 pointer, so an index of another type would be
  // misread.
  if (index->dtype != kInt32) ErrorMsg("advanced indexing expects an int32 index tensor");
  if (K < 0 || D < 0 || B < 0) ErrorMsg("advanced indexing counts must not be negative");
  // The loops below and the bounds check read entries 0 to D - 1 of both vectors, so the lengths
  // must be known to suffice first.
  if (extents.size() < static_cast<size_t>(D) || strides.size() < static_cast<size_t>(D))
    ErrorMsg("advanced indexing needs an extent and a stride for every indexed dimension");
  // An extent of 0 would make the modulo below divide by zero.
  for (int d = 0; d < D; ++d)
    if (extents[d] < 1) ErrorMsg("advanced indexing extents must be at least 1");
  if (index->Size() < static_cast<int64_t>(K) * D) ErrorMsg("advanced indexing index tensor holds too few values");
  // The packed side holds K blocks of B elements back to back, so 3 blocks of 4 need at least 12
  // elements.
  if (packed->Size() < static_cast<int64_t>(K) * B) ErrorMsg("advanced indexing block exceeds the packed tensor");
  // The values are inspected by host code, so an index on a GPU is copied over first; host_index
  // keeps that copy alive while `values` points into it.
  TensorPtr host_index(index->isCPU() ? nullptr : host_copy(index));
  const int32_t* values = static_cast<const int32_t*>((host_index ? host_index.get() : index)->getRawData());
  // Must run before the offsets are computed: the wrap-around below yields a valid position only
  // for values no lower than -extent.
  check_adv_indexing_if_outbounds_cpu(K, D, extents, values);
  for (int k = 0; k < K; ++k) {
    int64_t offset = 0;
    for (int d = 0; d < D; ++d) {
      const int64_t v = values[static_cast<int64_t>(d) * K + k];
      // Adding the extent before the modulo turns a negative index into its position from the end:
      // with extent 4 and stride 5, -1 becomes 3 and adds 15 to the offset.
      offset += static_cast<int64_t>(strides[d]) * ((extents[d] + v) % extents[d]);
    }
    // The whole block has to fit, not just its start: offset 15 with a block of 5 needs at least
    // 20 elements.
    if (offset < 0 || offset + B > full->Size()) ErrorMsg("advanced indexing block exceeds the indexed tensor");
  }
}

// The shared path of the four advanced-indexing calls. `data` and `other` decide the device, while
// `full` and `packed` name the same two tensors by their role in the bounds check, since the
// forward calls and the gradient of a read place them differently.
template <typename Host, typename Gpu>
void route_adv_indexing(int K, int D, int B, std::vector<int64_t>& extents, std::vector<int32_t>& strides,
                        Tensor* data, Tensor* index, Tensor* other, Tensor* full, Tensor* packed, Host&& host,
                        Gpu&& gpu) {
  // An index may lie on the host or with the data. This is settled before the check below, which
  // may have to copy the index to the host.
  if (!index->isCPU() && index->device != data->device)
    ErrorMsg("The index tensor of advanced indexing is on another device");
  check_adv_indexing(K, D, B, extents, strides, full, index, packed);
  if (all_host(data, other)) {
    if (!index->isCPU()) ErrorMsg("The index tensor of advanced indexing is on another device");
    host(index);
  } else if (all_gpu(data, other)) {
    // A host index is copied to the data's GPU after validation; the copy is freed once the GPU
    // call has returned.
    TensorPtr copy(index->isCPU() ? device_copy(index, data->device) : nullptr);
    gpu(copy ? copy.get() : index);
  } else {
    ErrorMsg("Tensors in different devices", "advanced indexing");
  }
}

}  // namespace

// Reads K blocks of B elements from source into result. Picking rows [0, -1] of a [4, 5] tensor
// means K = 2, D = 1, B = 5, extents {4} and strides {5}: the blocks start at 0 and 15, and result
// needs room for 10 elements.
void adv_indexing_templates_impl(int K, int D, int B, std::vector<int64_t>& extents, std::vector<int32_t>& strides,
                                 Tensor* source, Tensor* index, Tensor* result) {
  route_adv_indexing(
      K, D, B, extents, strides, source, index, result, source, result,
      [&](Tensor* idx) { cpu_adv_indexing_templates(source, K, D, B, extents, strides, idx, result); },
      [&](Tensor* idx) { gpu_adv_indexing_templates(source, K, D, B, extents, strides, idx, result); });
}

// The target is the full tensor here, so the block offsets are checked against it, and values is
// the packed side.
void set_adv_indexing_templates_impl(int K, int D, int B, std::vector<int64_t>& extents,
                                     std::vector<int32_t>& strides, Tensor* target, Tensor* index, Tensor* values) {
  route_adv_indexing(
      K, D, B, extents, strides, target, index, values, target, values,
      [&](Tensor* idx) { cpu_set_adv_indexing_templates_impl(target, K, D, B, extents, strides, idx, values); },
      [&](Tensor* idx) { gpu_set_adv_indexing_templates_impl(target, K, D, B, extents, strides, idx, values); });
}

void adv_indexing_grad_templates_impl(int K, int D, int B, std::vector<int64_t>& extents,
                                      std::vector<int32_t>& strides, Tensor* out_grad, Tensor* index,
                                      Tensor* in_grad) {
  // The roles turn around against the forward read: in_grad has the full layout and out_grad is
  // packed, though out_grad still leads the choice of device.
  route_adv_indexing(
      K, D, B, extents, strides, out_grad, index, in_grad, in_grad, out_grad,
      [&](Tensor* idx) { cpu_adv_indexing_grad_templates_impl(out_grad, K, D, B, extents, strides, idx, in_grad); },
      [&](Tensor* idx) { gpu_adv_indexing_grad_templates_impl(out_grad, K, D, B, extents, strides, idx, in_grad); });
}

void set_adv_indexing_grad_templates_impl(int K, int D, int B, std::vector<int64_t>& extents,
                                          std::vector<int32_t>& strides, Tensor* target_grad, Tensor* index,
                                          Tensor* values_grad) {
  // Unlike the gradient of a read, this keeps the layout of the forward write: target_grad is full
  // and values_grad packed.
  route_adv_indexing(
      K, D, B, extents, strides, target_grad, index, values_grad, target_grad, values_grad,
      [&](Tensor* idx) {
        cpu_set_adv_indexing_grad_templates_impl(target_grad, K, D, B, extents, strides, idx, values_grad);
      },
      [&](Tensor* idx) {
        gpu_set_adv_indexing_grad_templates_impl(target_grad, K, D, B, extents, strides, idx, values_grad);
      });
}

namespace {

// The index must be int64, on the data's device, of the data's rank, and
// match the data on every axis but `axis` (its extent along `axis` is free).
int check_gather_operands(Tensor* data, Tensor* index, int axis, const std::string& what) {
  if (index->dtype != kInt64) ErrorMsg("indices for " + what + "() should have data type of int64");
  if (!sameDevice(data, index)) ErrorMsg("Tensors in different devices", what);
  // Equal rank has to be established before the loop below, which reads both shapes at the same d.
  if (index->ndim != data->ndim) ErrorMsg("index for " + what + "() must have the rank of the input");
  const int a = maybe_warp_dim(axis, data->ndim);
  // For data of shape [2, 3, 4] and axis 1, an index of shape [2, 7, 4] passes and one of [2, 7,
  // 5] is refused.
  for (int d = 0; d < data->ndim; ++d) {
    if (d != a && index->shape[d] != data->shape[d]) {
      ErrorMsg("index shape " + printVector(index->shape) + "does not fit input shape " + printVector(data->shape) +
               "for " + what + "()");
    }
  }
  // Returned so that the kernels get the axis already normalised: axis -1 of a rank 3 tensor comes
  // back as 2.
  return a;
}

}  // namespace

Tensor* gather_templates(Tensor* input, Tensor* index, int axis) {
  const int a = check_gather_operands(input, index, axis, "gather");
  // The output takes its shape from the index and its dtype from the input, as each index entry
  // picks one element.
  TensorPtr result(Tensor::empty_with_dtypes(index->shape, input->device, input->dtype));
  if (input->isCPU()) {
    cpu_gather_templates(input, index, a, result.get());
  } else {
    gpu_gather_templates(input, index, a, result.get());
  }
  return result.release();
}

Tensor* gather_grad_templates(Tensor* input_grad, Tensor* out_grad, Tensor* index, int axis) {
  const int a = check_gather_operands(input_grad, index, axis, "gather");
  if (!sameShape(out_grad, index)) ErrorMsg("out_grad of gather_grad() must have the index's shape");
  if (!sameDevice(out_grad, input_grad)) ErrorMsg("Tensors in different devices", "gather_grad");
  // Starts from zeros in the input's shape, because input elements that no index entry picked
  // receive no gradient.
  TensorPtr result(Tensor::zeros_with_dtypes(input_grad->shape, out_grad->device, input_grad->dtype));
  if (result->dtype != out_grad->dtype) ErrorMsg("gather_grad() needs out_grad of input_grad's data type");
  if (input_grad->isCPU()) {
    cpu_gather_grad_templates(out_grad, index, a, result.get());
  } else {
    gpu_gather_grad(out_grad, index, a, result.get());
  }
  return result.release();
}

Tensor* scatter_templates(Tensor* self, Tensor* src, Tensor* index, int axis) {
  if (index->dtype != kInt64) ErrorMsg("indices for scatter() should have data type of int64");
  // Elements of src go into a result of self's dtype, so a differing type is refused rather than
  // converted.
  if (self->dtype != src->dtype) ErrorMsg("Expected self.dtype to be equal to src.dtype for scatter()");
  const int a = check_gather_operands(self, index, axis, "scatter");
  if (!sameShape(src, index)) ErrorMsg("src of scatter() must have the index's shape");
  if (!sameDevice(self, src)) ErrorMsg("Tensors in different devices", "scatter");
  TensorPtr result(Tensor::empty_with_dtypes(self->shape, self->device, self->dtype));
  // Positions that no index entry names must keep self's values, and the fresh result is
  // uninitialised, so it is filled before the scatter.
  copyTensor_with_dtypes(self, result.get());
  if (self->isCPU()) {
    cpu_scatter_templates(self, src, index, a, result.get());
  } else {
    gpu_scatter_templates(self, src, index, a, result.get());
  }
  return result.release();
}

// Serves both gradients of scatter. For src the result has the shape of the indices and starts
// from zeros; for the input it starts as a copy of the incoming gradient, so ingrad_shape must
// hold as many elements as self or the copy raises.
Tensor* scatter_grad_templates(Tensor* self, const std::vector<int64_t>& ingrad_shape, Tensor* indices, int axis,
                               bool if_src_grad) {
  if (indices->dtype != kInt64) ErrorMsg("indices for scatter_grad() should have data type of int64");
  const int a = check_gather_operands(self, indices, axis, "scatter_grad");
  TensorPtr result;
  if (if_src_grad) {
    result.reset(Tensor::zeros_with_dtypes(indices->shape, self->device, self->dtype));
  } else {
    result.reset(Tensor::empty_with_dtypes(ingrad_shape, self->device, self->dtype));
    copyTensor_with_dtypes(self, result.get());
  }
  scatter_grad_templates_impl(self, indices, result.get(), a, if_src_grad);
  return result.release();
}

// Does no checking of its own: anything but two host tensors goes to the GPU kernel, and the axis
// must already be normalised, as scatter_grad_templates passes it.
void scatter_grad_templates_impl(Tensor* self, Tensor* indices, Tensor* result, int axis, bool if_src_grad) {
  if (all_host(self, indices)) {
    cpu_scatter_grad_templates(self, indices, result, axis, if_src_grad);
  } else {
    gpu_scatter_grad_templates(self, indices, result, axis, if_src_grad);
  }
}

namespace {

// The rows named by the list must exist in the table and the range must fit
// both the list and the consecutive side.
void check_row_selection(Tensor* table, Tensor* rows_side, const std::vector<int64_t>& idx, int start, int end,
                         const char* where) {
  // Compares elements per row, not whole shapes: [10, 4] and [3, 2, 2] agree on 4. Both first
  // extents are divisors and must be non-zero.
  if ((table->Size() / table->shape[0]) != (rows_side->Size() / rows_side->shape[0]))
    ErrorMsg("Incompatible shape", file_location("src/tensor/tensor_utils", __LINE__, where));
  // An empty range is accepted without looking at the list; the caller still goes on to its
  // kernel.
  if (end <= start) return;
  if (start < 0 || static_cast<size_t>(end) > idx.size() || end - start > rows_side->shape[0])
    ErrorMsg("row selection range does not fit the index list or the output");
  // Row numbers do not count from the end here, unlike advanced indexing: -1 is refused.
  for (int j = start; j < end; ++j)
    if (idx[j] < 0 || idx[j] >= table->shape[0]) ErrorMsg("row index " + std::to_string(idx[j]) + " out of bounds.");
}

// Runs a host row kernel on host forms of `read` and `written` (copies of a
// side that lives on a GPU), copying the written side back to its GPU.
template <typename Kernel>
void run_on_host(Tensor* read, Tensor* written, const char* where, Kernel&& kernel) {
  for (Tensor* t : {read, written})
    if (!t->isCPU() && !t->isGPU()) ErrorMsg("unsuppoted select", file_location("src/tensor/tensor_utils", __LINE__, where));
  TensorPtr read_copy(read->isCPU() ? nullptr : host_copy(read));
  // The written side is copied over with its contents, not just allocated, because the whole
  // tensor is copied back later and rows the kernel leaves alone must return unchanged.
  TensorPtr written_copy(written->isCPU() ? nullptr : host_copy(written));
  kernel(read_copy ? read_copy.get() : read, written_copy ? written_copy.get() : written);
  if (written_copy) copyTensor(written_copy.get(), written);
}

}  // namespace

void select_index_templates(Tensor* table, Tensor* out, std::vector<int64_t> idx, int start, int end, bool skip) {
  check_row_selection(table, out, idx, start, end, "select_index_templates");
  run_on_host(table, out, "select_index_templates",
              [&](Tensor* t, Tensor* o) { cpu_select_index_templates(t, o, idx, start, end, skip); });
}

// Runs opposite to select_index_templates: out_grad is read and table_grad written. The table
// still comes first in the check, since idx names its rows.
void select_index_grad(Tensor* out_grad, Tensor* table_grad, std::vector<int64_t> idx, int start, int end,
                       int accumulate, bool skip) {
  check_row_selection(table_grad, out_grad, idx, start, end, "select_index_grad");
  run_on_host(out_grad, table_grad, "select_index_grad", [&](Tensor* g, Tensor* t) {
    cpu_select_index_grad_templates(g, t, idx, start, end, accumulate, skip);
  });
}

}  // namespace kelto
