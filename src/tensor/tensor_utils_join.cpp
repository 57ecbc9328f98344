/*
 * Joins, repeats, pads and packs tensors, and computes the gradients of tiling, padding and
 * packing. Concatenation is the base that stacking and packing reduce to. Padding fills a result
 * with the pad value and writes the pieces over it through textual selections, while the gradients
 * move data the opposite way. The packing code works time-major: batch-first operands are swapped
 * on entry, batch-first results on exit. It also needs the longest sequences first, so that the
 * entries still running at a step are the leading ones. Intermediate tensors are held by
 * unique_ptr, so a raise frees them, and returned tensors belong to the caller.
 */
#include "tensor/tensor_utils_join.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

#include "hardware/cpu/cpu_accumulate.h"
#include "hardware/cpu/cpu_core.h"
#include "hardware/gpu/gpu_core.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"
#include "utils/shape_helpers.h"

namespace kelto {
namespace {

using TensorPtr = std::unique_ptr<Tensor>;

// Owns the tensors of a list for the duration of an operation.
struct TensorList {
  std::vector<TensorPtr> owned;
  // The pointers are borrowed and stay valid only while the list lives, so the list must outlast
  // the call they are passed to.
  std::vector<Tensor*> raw() const {
    std::vector<Tensor*> out;
    for (const auto& t : owned) out.push_back(t.get());
    return out;
  }
};

// The output's device alone chooses the kernel; the caller has already required the inputs to
// share it.
void route_concat(const std::vector<Tensor*>& tensors, Tensor* output, unsigned axis) {
  if (output->isCPU()) {
    cpu_concat_templates(tensors, output, axis);
  } else if (output->isGPU()) {
    gpu_concat_templates(tensors, output, axis);
  }
}

// Python lists may carry None, which arrives as a null tensor.
void check_present(const std::vector<Tensor*>& tensors, const char* what) {
  for (Tensor* t : tensors)
    if (t == nullptr) ErrorMsg(std::string(what) + "() got None instead of a tensor");
}

// Text of a half-open selection with step 1: range_text(2, 5) gives "2:5:1", which covers 2, 3 and
// 4.
std::string range_text(int64_t from, int64_t to) { return std::to_string(from) + ":" + std::to_string(to) + ":1"; }

}  // namespace

// Checks each later tensor against the first while adding up its extent on the joined axis, then
// allocates once and copies once. Shapes [2, 3] and [4, 3] on axis 0 give sum = 4 and a result of
// [6, 3].
Tensor* concat_templates(std::vector<Tensor*> tensors, unsigned axis) {
  if (tensors.empty()) ErrorMsg("Concat requires a minimum of one tensors", KELTO_HERE);
  // Must come before the first dereference below.
  check_present(tensors, "concat");
  Tensor* first = tensors[0];
  // A single tensor takes no part in the checks below, the one on the axis included.
  if (tensors.size() == 1) return first->toDtype(first->dtype, true);
  std::vector<int64_t> shape = first->shape;
  int64_t sum = 0;
  for (size_t i = 1; i < tensors.size(); ++i) {
    Tensor* t = tensors[i];
    if (t->device != first->device) ErrorMsg("All tensors must be on the same device", KELTO_HERE);
    if (t->dtype != first->dtype) ErrorMsg("All tensors must be on the same data type", KELTO_HERE);
    if (t->ndim != first->ndim) {
      ErrorMsg("The number of dimensions of all tensors must match (" + std::to_string(first->ndim) +
                   "!=" + std::to_string(t->ndim) + ")",
               KELTO_HERE);
    }
    // The warped axis is used only to compare and add extents; the raw `axis` is tested against
    // the rank after the loop, before it indexes `shape`.
    const int a = maybe_warp_dim(static_cast<int32_t>(axis), t->ndim);
    for (int j = 0; j < first->ndim; ++j) {
      if (j != a && first->shape[j] != t->shape[j]) {
        ErrorMsg("The dimensions across of all tensors must match (" + std::to_string(first->shape[j]) +
                     "!=" + std::to_string(t->shape[j]) + ")",
                 KELTO_HERE);
      }
    }
    sum += t->shape[a];
  }
  if (axis >= static_cast<unsigned>(first->ndim)) {
    ErrorMsg("input axis: " + std::to_string(axis) + " is larger than max dim " + std::to_string(first->ndim),
             KELTO_HERE);
  }
  // `shape` started as the first tensor's, so its own extent is already counted and `sum` holds
  // only the others.
  shape[axis] += sum;
  TensorPtr result(Tensor::empty_with_dtypes(shape, first->device, first->dtype));
  route_concat(tensors, result.get(), axis);
  return result.release();
}

// Gives a copy of every input a new axis of extent 1 at p and concatenates along it: two [2, 3]
// tensors stacked at 1 become [2, 1, 3] each and join to [2, 2, 3]. Only shapes are compared here;
// differing devices or dtypes are refused by concat_templates.
Tensor* stack_templates(std::vector<Tensor*> tensors, unsigned axis) {
  if (tensors.size() < 2) ErrorMsg("Stack requires a minimum of two tensors", KELTO_HERE);
  check_present(tensors, "stack");
  // The rank is raised by one because the new axis may also go behind the last one.
  const int p = maybe_warp_dim(static_cast<int32_t>(axis), tensors[0]->ndim + 1);
  for (size_t i = 1; i < tensors.size(); ++i)
    if (!sameShape(tensors[i], tensors[0])) ErrorMsg("Inputs for stack() must have same shape");
  TensorList copies;
  for (Tensor* t : tensors) {
    // The axis is inserted in place, so it is done on copies to leave the callers' tensors with
    // their shape.
    copies.owned.emplace_back(Tensor::empty_templates(t->options));
    copyTensor_with_dtypes(t, copies.owned.back().get());
    copies.owned.back()->unsqueeze_inplace_templates(p);
  }
  return concat_templates(copies.raw(), static_cast<unsigned>(p));
}

namespace {

// Pads the shorter of shape and repeats with leading 1s; refuses repeats below 1.
void infer_tile_shape(std::vector<int64_t>& shape, std::vector<int>& reps, std::vector<int64_t>& out_shape) {
  // After this both lists have equal length: shape [3] with repeats {2, 2} becomes [1, 3] and
  // gives [2, 6], while shape [2, 3] with repeats {4} becomes repeats {1, 4} and gives [2, 12].
  if (shape.size() > reps.size()) {
    reps.insert(reps.begin(), shape.size() - reps.size(), 1);
  } else {
    shape.insert(shape.begin(), reps.size() - shape.size(), 1);
  }
  out_shape.clear();
  for (size_t j = 0; j < shape.size(); ++j) {
    if (reps[j] < 1) {
      ErrorMsg("repeat time for tile should be greater than 0. ",
               file_location("src/tensor/tensor_utils", __LINE__, "infer_tile_shape"));
    }
    out_shape.push_back(shape[j] * reps[j]);
  }
}

}  // namespace

// Allocates the result first, then lends the operand its padded shape, because the expanding
// kernel wants equal ranks and reads each coordinate modulo the input's extent.
Tensor* tile_templates(Tensor* t, const std::vector<int>& reps) {
  std::vector<int64_t> padded = t->shape, out_shape;
  std::vector<int> r = reps;
  infer_tile_shape(padded, r, out_shape);
  TensorPtr result(Tensor::empty_with_dtypes(out_shape, t->device, t->dtype));
  const std::vector<int64_t> own = t->shape;
  // This changes the caller's own tensor for the length of the kernel call, so its shape must be
  // put back on every way out, including a raise.
  t->reshape_(padded);
  try {
    if (t->isCPU()) {
      cpu_expand_templates(t, result.get());
    } else {
      gpu_tile_templates(t, result.get(), result->numel, padded);
    }
  } catch (...) {
    t->reshape_(own);
    throw;
  }
  t->reshape_(own);
  return result.release();
}

// Pads the repeats with leading 1s up to the rank of the shape. Repeats that are longer already
// come back unchanged, and the caller then has to pad the shape instead.
std::vector<int> get_true_rep_for_tile(const std::vector<int64_t>& shape, const std::vector<int>& reps) {
  std::vector<int> out = reps;
  if (out.size() < shape.size()) out.insert(out.begin(), shape.size() - out.size(), 1);
  return out;
}

namespace {

// Sums axis `pos` of a row-major buffer of `shape` in ascending order.
template <typename T>
std::vector<T> sum_axis(const std::vector<T>& in, std::vector<int64_t>& shape, size_t pos) {
  // Treats the buffer as [outer, extent, inner]. For shape [2, 2, 3] and pos 1 these are 2, 2 and
  // 3, and out[o * 3 + i] gathers in[(o * 2 + e) * 3 + i] over e.
  int64_t outer = 1, inner = 1;
  for (size_t d = 0; d < pos; ++d) outer *= shape[d];
  for (size_t d = pos + 1; d < shape.size(); ++d) inner *= shape[d];
  const int64_t extent = shape[pos];
  std::vector<T> out(static_cast<size_t>(outer * inner), T{});
  for (int64_t o = 0; o < outer; ++o)
    for (int64_t e = 0; e < extent; ++e)
      for (int64_t i = 0; i < inner; ++i) accumulate_into(out[o * inner + i], in[(o * extent + e) * inner + i]);
  // The caller's shape loses the summed axis too, so that it describes the returned buffer in the
  // next call.
  shape.erase(shape.begin() + pos);
  return out;
}

}  // namespace

// Each source element was copied to several places, so its gradient is the sum over those copies.
// The gradient is viewed with every tiled axis split into a repeat and a source axis, and the
// repeat axes are summed away on the host.
Tensor* TileGrad_templates(Tensor* grad, std::vector<int64_t> source_shape, std::vector<int> reps) {
  std::vector<int64_t> s = source_shape;
  const std::vector<int> r = get_true_rep_for_tile(s, reps);
  if (reps.size() > s.size()) s.insert(s.begin(), reps.size() - s.size(), 1);
  std::vector<int64_t> interleaved;
  int64_t count = 1;
  for (size_t j = 0; j < s.size(); ++j) {
    if (r[j] < 1) {
      ErrorMsg("repeat time for tile should be greater than 0. ",
               file_location("src/tensor/tensor_utils", __LINE__, "TileGrad_templates"));
    }
    // The repeat axis goes before the source axis because tiling lays whole copies one after
    // another: shape [2, 3] with repeats {2, 2} is read as [2, 2, 2, 3].
    interleaved.push_back(r[j]);
    interleaved.push_back(s[j]);
    count *= r[j] * s[j];
  }
  // The buffer is later indexed by the interleaved shape alone, so the element counts must agree
  // before anything is read.
  if (count != grad->numel) {
    ErrorMsg("TileGrad() gradient holds " + std::to_string(grad->numel) + " elements, the tiled shape " +
             std::to_string(count));
  }
  // Sums keep floating and complex dtypes and widen bool and integers to int64.
  const int64_t dtype = grad->dtype >= kFloat32 ? grad->dtype : kInt64;
  // Copied to the host in its own dtype first and converted there, since the summation below reads
  // the elements through a host pointer.
  TensorPtr host(Tensor::empty_with_dtypes(grad->shape, 0, grad->dtype));
  copyTensor_with_dtypes(grad, host.get());
  TensorPtr converted(host->astype(dtype));
  TensorPtr result(Tensor::empty_with_dtypes(source_shape, 0, dtype));
  dispatch_dtype_or_throw(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (!std::is_same_v<T, bool>) {  // sums are never bool
      const T* g = static_cast<const T*>(converted->getRawData());
      std::vector<T> current(g, g + converted->numel);
      std::vector<int64_t> shape = interleaved;
      // Each pass removes one repeat axis, which moves the next one to position j: [2, 2, 2, 3]
      // becomes [2, 2, 3] after j = 0 and [2, 3] after j = 1.
      for (size_t j = 0; j < s.size(); ++j) current = sum_axis(current, shape, j);
      std::copy(current.begin(), current.end(), static_cast<T*>(result->getRawData()));
    }
  });
  if (grad->isCPU()) return result.release();
  TensorPtr on_device(Tensor::empty_with_dtypes(source_shape, grad->device, dtype));
  copyTensor_with_dtypes(result.get(), on_device.get());
  return on_device.release();
}

// The trailing axes, device and dtype of the result are taken from the first sequence. Sequences
// of lengths 3 and 5 with features [4] give [2, 5, 4] batch first, or [5, 2, 4] otherwise.
Tensor* pad_sequence_templates(std::vector<Tensor*> sequences, bool batch_first, float pad_value) {
  if (sequences.empty()) ErrorMsg("pad_sequence() needs at least one sequence");
  check_present(sequences, "pad_sequence");
  for (Tensor* s : sequences)
    if (s->ndim < 1) ErrorMsg("pad_sequence() needs sequences of at least one dimension");
  Tensor* first = sequences[0];
  std::vector<int64_t> features(first->shape.begin() + 1, first->shape.end());
  int64_t longest = 0;
  for (Tensor* s : sequences) longest = std::max(longest, s->shape[0]);
  const int64_t batch = static_cast<int64_t>(sequences.size());
  std::vector<int64_t> shape = batch_first ? std::vector<int64_t>{batch, longest} : std::vector<int64_t>{longest, batch};
  shape.insert(shape.end(), features.begin(), features.end());
  // Filling everything with the pad value first means that only the real steps need writing; what
  // no sequence covers stays padding.
  TensorPtr result(Tensor::full_with_dtypes<float>(shape, pad_value, first->device, first->dtype));
  for (size_t i = 0; i < sequences.size(); ++i) {
    const std::string slot = std::to_string(i), steps = range_text(0, sequences[i]->shape[0]);
    result->set_select_ndim_templates(batch_first ? std::vector<std::string>{slot, steps}
                                                  : std::vector<std::string>{steps, slot},
                                      sequences[i]);
  }
  return result.release();
}

// Reads back the very slot and steps that pad_sequence_templates wrote for sequence `index`, so
// gradients that fell on padding are dropped.
Tensor* pad_sequence_grad_templates(Tensor* grad, bool batch_first, Tensor* input, int index) {
  if (input->ndim < 1) ErrorMsg("pad_sequence_grad() needs an input of at least one dimension");
  const std::string slot = std::to_string(index), steps = range_text(0, input->shape[0]);
  return grad->select_ndim_templates(batch_first ? std::vector<std::string>{slot, steps}
                                                 : std::vector<std::string>{steps, slot});
}

namespace {

// Cuts the padded tensor into blocks of steps over which the same number of entries runs, flattens
// each to rows and concatenates them. Lengths {5, 3, 3, 1} give blocks of 1 step by 4 entries, 2
// by 3 and 2 by 1, which is 12 rows with batch sizes {4, 3, 3, 1, 1}.
std::pair<Tensor*, std::vector<int>> pack_time_major(Tensor* padded, const std::vector<int>& lengths,
                                                     bool batch_first, const char* func) {
  if (padded->ndim < 2) ErrorMsg("packing needs a padded tensor of at least two dimensions");
  // The swapped tensor is owned here for the whole function, while `x` merely points at it or at
  // the caller's tensor.
  TensorPtr swapped(batch_first ? padded->swapaxis_templates(0, 1) : nullptr);
  Tensor* x = swapped ? swapped.get() : padded;
  if (static_cast<int64_t>(lengths.size()) != x->shape[1])
    ErrorMsg("packing needs one length per batch entry: " + std::to_string(x->shape[1]) + " entries, " +
             std::to_string(lengths.size()) + " lengths");
  const int64_t batch = x->shape[1];
  // A batch size is a 32-bit count of running entries.
  if (batch > std::numeric_limits<int>::max())
    ErrorMsg("packing needs a batch of at most " + std::to_string(std::numeric_limits<int>::max()) +
             " entries, got " + std::to_string(batch));
  // The blocks below take the leading entries as the ones still running, which holds only when no
  // length exceeds the one before it.
  for (int64_t idx = batch - 1; idx >= 1; --idx) {
    if (lengths[idx] > lengths[idx - 1]) {
      ErrorMsg("`lengths` array must be sorted in decreasing order when `enforce_sorted` is True. You can pass "
               "`enforce_sorted=False` to pack_padded_sequence and/or pack_sequence to sidestep this ",
               file_location("src/tensor/tensor_utils", __LINE__, func));
    }
  }
  TensorList pieces;
  std::vector<int> batch_sizes;
  int covered = 0;
  for (int64_t c = 0; c < batch; ++c) {
    // Walks from the shortest sequence to the longest; `covered` is the number of steps already
    // packed.
    const int g = lengths[batch - 1 - c];
    // An equal length adds no new steps, so ties fall into the block that the first of them
    // opened.
    if (g <= covered) continue;
    const int64_t running = batch - c;
    TensorPtr piece(x->select_ndim_templates({range_text(covered, g), range_text(0, running)}));
    // Merging the step and batch axes puts all entries of one step next to each other, followed by
    // those of the next step.
    std::vector<int64_t> rows{static_cast<int64_t>(g - covered) * running};
    rows.insert(rows.end(), piece->shape.begin() + 2, piece->shape.end());
    piece->reshape_(rows);
    pieces.owned.push_back(std::move(piece));
    batch_sizes.insert(batch_sizes.end(), g - covered, static_cast<int>(running));
    covered = g;
  }
  // An empty batch collects no pieces, and the concatenation then raises.
  return {concat_templates(pieces.raw(), 0), batch_sizes};
}

// Every sequence runs for 1 to the padded axis's steps: a shorter one would
// drop out of the packed batch (leaving it misaligned with the caller's), a
// longer one read past the padded axis.
void check_lengths(Tensor* padded, const std::vector<int>& lengths, bool batch_first, const char* op) {
  // The packing refuses a tensor of fewer axes, or a count of lengths that is not the batch's.
  if (padded->ndim < 2 || static_cast<int64_t>(lengths.size()) != padded->shape[batch_first ? 0 : 1]) return;
  const int64_t steps = padded->shape[batch_first ? 1 : 0];
  for (size_t b = 0; b < lengths.size(); ++b) {
    if (lengths[b] < 1)
      throw std::invalid_argument(std::string(op) + ": every entry of lengths must be at least 1, got " +
                                  std::to_string(lengths[b]) + " at entry " + std::to_string(b));
    if (lengths[b] > steps)
      throw std::invalid_argument(std::string(op) + ": lengths may not exceed the padded time axis of " +
                                  std::to_string(steps) + " steps, got " + std::to_string(lengths[b]) +
                                  " at entry " + std::to_string(b));
  }
}

// Batch sizes whose rows (their sum, counted in 64 bits: it passes 2^31)
// overrun the operand's rows are refused before a result is allocated and
// filled for nothing.
void check_packed_rows(const std::vector<int>& batch_sizes, const Tensor* operand, const char* operand_name,
                       const char* func) {
  int64_t needed = 0;
  for (int bs : batch_sizes) needed += bs;
  // Only an overrun is refused; rows beyond the sum pass and are not read.
  if (needed > operand->shape[0])
    ErrorMsg("parse select index: the batch sizes need " + std::to_string(needed) + " rows, the " + operand_name +
                 " has " + std::to_string(operand->shape[0]),
             file_location("src/tensor/tensor_utils", __LINE__, func));
}

}  // namespace

std::pair<Tensor*, std::vector<int>> pack_padded_sequence_templates(Tensor* padded, std::vector<int> lengths,
                                                                    bool batch_first) {
  check_lengths(padded, lengths, batch_first, "pack_padded_sequence");
  return pack_time_major(padded, lengths, batch_first, "pack_padded_sequence_templates");
}

// Unpadding is undone by packing: the gradient's rows are picked by the same lengths, the
// padding's share is left out, and the batch sizes that come with it are not needed.
Tensor* pad_pack_sequence_grad_templates(Tensor* grad, std::vector<int> lengths, bool batch_first) {
  if (grad->isComplexType())
    ErrorMsg("pad_pack_sequence() does not support automatic differentiation for outputs with complex dtype.");
  check_lengths(grad, lengths, batch_first, "pad_pack_sequence_backward");
  return pack_time_major(grad, lengths, batch_first, "pad_pack_sequence_grad_templates").first;
}

// Scatters the packed rows back to their step and entry in a zero tensor of the padded shape. The
// zeros that remain are the gradient of the padding, which never reached the packed data.
Tensor* pack_padded_sequence_grad_templates(Tensor* grad, std::vector<int64_t> input_size,
                                            std::vector<int> batch_sizes, bool batch_first) {
  if (grad->isComplexType())
    ErrorMsg("pack_padded_sequence() does not support automatic differentiation for outputs with complex dtype.");
  if (input_size.size() < 2) ErrorMsg("pack_padded_sequence_backward() needs a padded shape of at least two axes");
  if (grad->ndim < 1) ErrorMsg("pack_padded_sequence_backward() needs a gradient of at least one dimension");
  // From here on axis 0 is time and axis 1 the batch; the result is swapped back at the end.
  if (batch_first) std::swap(input_size[0], input_size[1]);
  const char* func = "pack_padded_sequence_grad_templates";
  if (static_cast<int64_t>(batch_sizes.size()) > input_size[0])
    ErrorMsg("parse select index: " + std::to_string(batch_sizes.size()) + " batch sizes exceed the padded shape's " +
                 std::to_string(input_size[0]) + " time steps",
             file_location("src/tensor/tensor_utils", __LINE__, func));
  // Every batch size is checked before the result is allocated, so the writing loop starts only
  // with sizes that fit the batch axis.
  for (size_t t = 0; t < batch_sizes.size(); ++t) {
    if (batch_sizes[t] < 0)
      ErrorMsg("pack_padded_sequence_backward() needs batch sizes of at least 0, got " +
               std::to_string(batch_sizes[t]) + " at step " + std::to_string(t));
    if (batch_sizes[t] > input_size[1])
      ErrorMsg("parse select index: batch size " + std::to_string(batch_sizes[t]) + " at step " + std::to_string(t) +
                   " exceeds the padded shape's batch of " + std::to_string(input_size[1]),
               file_location("src/tensor/tensor_utils", __LINE__, func));
  }
  check_packed_rows(batch_sizes, grad, "gradient", func);
  TensorPtr result(Tensor::zeros_with_dtypes(input_size, grad->device, grad->dtype));
  int64_t offset = 0;
  for (size_t t = 0; t < batch_sizes.size(); ++t) {
    // For batch sizes {4, 3, 3, 1, 1} the offsets run 0, 4, 7, 10, 11, so step 1 takes rows 4 to 6
    // and writes them to entries 0 to 2.
    const int32_t bs = batch_sizes[t];
    TensorPtr rows(grad->select_ndim_templates({range_text(offset, offset + bs)}));
    result->set_select_ndim_templates({std::to_string(t), range_text(0, bs)}, rows.get());
    offset += bs;
  }
  if (batch_first) result->swapaxis_inplace_templates(0, 1);
  return result.release();
}

// Splits the packed rows into runs of equal batch size and writes each run as one block over the
// pad value, working out the lengths on the way. Sizes {4, 3, 3, 1, 1} make the runs 1 by 4, 2 by
// 3 and 2 by 1 and return the lengths {5, 3, 3, 1}.
std::pair<Tensor*, std::vector<int>> pad_packed_sequence_templates(Tensor* data, std::vector<int>& batch_sizes,
                                                                   bool batch_first, float& pad_value,
                                                                   int total_length) {
  if (batch_sizes.empty()) ErrorMsg("pad_packed_sequence() needs at least one batch size");
  if (data->ndim < 1) ErrorMsg("pad_packed_sequence() needs data of at least one dimension");
  const int32_t batch = batch_sizes[0];
  const int32_t steps = static_cast<int32_t>(batch_sizes.size());
  // The first size is taken as the whole batch. The bound also keeps the index into `lengths`
  // below inside the vector.
  for (int bs : batch_sizes)
    if (bs < 0 || bs > batch) ErrorMsg("batch sizes must lie between 0 and the first batch size");
  // A total length below 1 means as many steps as there are batch sizes; a larger one adds steps
  // that hold only the pad value.
  if (total_length < 1) {
    total_length = steps;
  } else if (total_length < steps) {
    ErrorMsg("Expected total_length to be at least the length of the longest\n", KELTO_HERE);
  }
  check_packed_rows(batch_sizes, data, "data", "pad_packed_sequence_templates");
  std::vector<int64_t> features(data->shape.begin() + 1, data->shape.end());
  std::vector<int64_t> shape{total_length, batch};
  shape.insert(shape.end(), features.begin(), features.end());
  TensorPtr result(Tensor::full_with_dtypes<float>(shape, pad_value, data->device, data->dtype));
  std::vector<int> lengths(batch, 0);
  int32_t current = batch, run_start = 0;
  int64_t row = 0;
  // One pass beyond the last step, with a size of 0, closes the final run and gives the entries
  // still running their length.
  for (int32_t j = 0; j <= steps; ++j) {
    const int32_t k = j < steps ? batch_sizes[j] : 0;
    if (k != current) {
      // Counted in 64 bits, since the product of entries and steps may pass the 32-bit range.
      const int64_t rows = static_cast<int64_t>(current) * (j - run_start);
      if (rows > 0) {
        TensorPtr block(data->select_ndim_templates({range_text(row, row + rows)}));
        // The packed rows hold one step after another, so the flat block only needs its step and
        // batch axes back.
        std::vector<int64_t> block_shape{j - run_start, current};
        block_shape.insert(block_shape.end(), features.begin(), features.end());
        block->reshape_(block_shape);
        result->set_select_ndim_templates({range_text(run_start, j), range_text(0, current)}, block.get());
        row += rows;
      }
      run_start = j;
    }
    // Entries from k up to current - 1 stop at step j, so j is their length: when the size falls
    // from 3 to 1 at j = 3, entries 2 and 1 get 3.
    for (int32_t b = current - 1; b >= k; --b) lengths[b] = j;
    current = k;
  }
  // Swapped only after the last block is written, because the selections above address time first.
  if (batch_first) result->swapaxis_inplace_templates(0, 1);
  return {result.release(), lengths};
}

}  // namespace kelto
