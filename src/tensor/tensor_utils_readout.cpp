// Checks and dispatch of the one-wire, the probability and the density matrix
// read-outs; every check runs before a kernel writes.
#include "tensor/tensor_utils_readout.h"

#include <memory>
#include <string>

#include "hardware/cpu/cpu_reduced_density_matrix.h"
#include "hardware/cpu/cpu_wire_expectation.h"
#include "hardware/cpu/cpu_wire_probability.h"
#include "hardware/elementwise/gate_groups.h"
#include "hardware/gpu/gpu_readout.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_create.h"
#include "tensor/tensor_utils_dispatch.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace kelto {
namespace {

// n for rows of 2^n values, else an error naming `what`. The search stops at
// 2^62, the largest power of two in 64 bits: a longer row is refused, never
// shifted past the top bit.
int row_wires(int64_t size, const std::string& what, const std::string& op) {
  // The loop finds the first n with 2^n not below `size`. For 8 it stops at 3 and 2^3 matches; for
  // 6 it also stops at 3, but 8 differs from 6, so the row is refused.
  int n = 0;
  while (n < element::kMaxListedWires && (int64_t(1) << n) < size) ++n;
  // The separate test for sizes below 2 catches a row of one value, which would otherwise pass as
  // 2^0 with no wires.
  if (size < 2 || (int64_t(1) << n) != size) ErrorMsg(op + " needs rows of 2^n " + what + ", got " + std::to_string(size));
  return n;
}

// The number of wires of rows of `size` probabilities, after the common checks;
// `lead` (named `lead_name`) is the probabilities or the result's gradient.
int checked_wires(Tensor* lead, const std::string& lead_name, Tensor* eigvals, const std::vector<int64_t>& wires,
                  int64_t size, const std::string& op) {
  // `lead` is examined for device and dtype only, not for shape, so callers may pass a gradient
  // whose axes they have yet to check.
  if (!sameDevice(lead, eigvals)) ErrorMsg(op + " needs the eigenvalues on the " + lead_name + " device");
  if (lead->dtype != kFloat32 && lead->dtype != kFloat64) ErrorMsg(op + " needs float32 or float64 probabilities");
  if (eigvals->dtype != lead->dtype) ErrorMsg(op + " needs the eigenvalues in the probabilities' dtype");
  const int n = row_wires(size, "probabilities", op);
  // Each listed wire has its own row of two eigenvalues, so three wires need shape [3, 2].
  const std::vector<int64_t> eig_shape{static_cast<int64_t>(wires.size()), 2};
  if (eigvals->shape != eig_shape) {
    ErrorMsg(op + " needs eigenvalues of shape " + printVector(eig_shape) + ", got " + printVector(eigvals->shape));
  }
  // Wires may repeat and come in any order here, because each is matched with its own eigenvalue
  // row. An empty list passes as well.
  for (int64_t w : wires)
    if (w < 0 || w >= n) ErrorMsg(op + " needs wires in 0 ~ " + std::to_string(n - 1) + ", got " + printVector(wires));
  return n;
}

// Host tensors pass with any number of wires; the limit applies on a GPU, where one pass handles
// at most element::kMaxGateWires of them.
void check_gpu_wire_count(Tensor* values, const std::vector<int64_t>& wires, const std::string& op) {
  if (!reads_wires_in_one_pass(values, static_cast<int64_t>(wires.size()))) {
    ErrorMsg(op + " reads at most " + std::to_string(element::kMaxGateWires) + " wires on a GPU, got " +
             std::to_string(wires.size()));
  }
}

// The number of wires of values [batch, 2^n] (float or complex) whose
// probabilities of `wires` (distinct, at least one) are read.
int checked_probability_values(Tensor* values, const std::vector<int64_t>& wires, const std::string& op) {
  if (values->dtype != kFloat32 && values->dtype != kFloat64 && values->dtype != kComplex64 &&
      values->dtype != kComplex128) {
    ErrorMsg(op + " needs float or complex values");
  }
  if (values->ndim != 2) ErrorMsg(op + " needs values [batch, 2^n], got " + printVector(values->shape));
  const int n = row_wires(values->shape[1], "values", op);
  // More than n wires would have to contain a repeat. The bound also keeps the callers' shift by
  // wires.size() in range, since 2^wires can be no larger than the row length.
  if (wires.empty() || static_cast<int64_t>(wires.size()) > n) {
    ErrorMsg(op + " needs 1 to " + std::to_string(n) + " wires, got " + printVector(wires));
  }
  std::vector<bool> seen(static_cast<size_t>(n), false);
  for (int64_t w : wires) {
    // The range is tested first, so `seen` is not indexed with a negative or too large wire.
    if (w < 0 || w >= n || seen[static_cast<size_t>(w)]) {
      ErrorMsg(op + " needs distinct wires in 0 ~ " + std::to_string(n - 1) + ", got " + printVector(wires));
    }
    seen[static_cast<size_t>(w)] = true;
  }
  return n;
}

// The number of wires of a complex state [batch, 2^n] whose wires `kept`
// (ascending, in range) are kept.
int checked_kept_wires(Tensor* state, const std::vector<int64_t>& kept, const std::string& op) {
  if (state->dtype != kComplex64 && state->dtype != kComplex128) ErrorMsg(op + " needs complex64 or complex128 states");
  if (state->ndim != 2) ErrorMsg(op + " needs states [batch, 2^n], got " + printVector(state->shape));
  const int n = row_wires(state->shape[1], "amplitudes", op);
  for (size_t m = 0; m < kept.size(); ++m) {
    // Requiring each wire to exceed the one before it rules out repeats as well as disorder: {0,
    // 2, 2} fails at its third entry and {2, 0} at its second. An empty list passes.
    if (kept[m] < 0 || kept[m] >= n || (m > 0 && kept[m] <= kept[m - 1])) {
      ErrorMsg(op + " needs ascending wires in 0 ~ " + std::to_string(n - 1) + ", got " + printVector(kept));
    }
  }
  check_gpu_wire_count(state, kept, op);
  return n;
}

}  // namespace

// The GPU's density matrices find the kept wires' amplitudes as a gate's
// groups (its probabilities read any number of wires).
bool reads_wires_in_one_pass(Tensor* values, int64_t count) {
  return values->isCPU() || count <= element::kMaxGateWires;
}

Tensor* wire_expectations_templates(Tensor* probs, Tensor* eigvals, const std::vector<int64_t>& wires) {
  const std::string op = "wire_expectations()";
  // The rank has to be settled first, because the next statement reads shape[1].
  if (probs->ndim != 2) ErrorMsg(op + " needs probabilities [batch, 2^n], got " + printVector(probs->shape));
  const int n = checked_wires(probs, "probabilities'", eigvals, wires, probs->shape[1], op);
  // The result is held by a unique_ptr so that it is freed if a kernel throws; release() then
  // hands ownership to the caller.
  std::unique_ptr<Tensor> out(empty_result({probs->shape[0], static_cast<int64_t>(wires.size())}, probs->device,
                                           probs->dtype));
  // An empty batch or an empty wire list leaves nothing to compute, so no kernel is called.
  if (out->numel == 0) return out.release();
  route_lead(probs, [&] { cpu_wire_expectations_templates(probs, eigvals, wires, n, out.get()); },
             [&] { gpu_wire_expectations_templates(probs, eigvals, wires, n, out.get()); });
  return out.release();
}

// `size` is the length 2^n of a probability row. It has to be passed in because the gradient
// [batch, wires] does not reveal it.
Tensor* wire_expectations_grad_templates(Tensor* out_grad, Tensor* eigvals, const std::vector<int64_t>& wires,
                                         int64_t size) {
  const std::string op = "wire_expectations_grad()";
  const int n = checked_wires(out_grad, "gradient's", eigvals, wires, size, op);
  if (out_grad->ndim != 2 || out_grad->shape[1] != static_cast<int64_t>(wires.size())) {
    ErrorMsg(op + " needs a gradient [batch, " + std::to_string(wires.size()) + "], got " +
             printVector(out_grad->shape));
  }
  std::unique_ptr<Tensor> grad(empty_result({out_grad->shape[0], size}, out_grad->device, out_grad->dtype));
  // Only an empty batch ends here. With no wires the result still has batch · size elements, so
  // the kernel is called.
  if (grad->numel == 0) return grad.release();
  route_lead(out_grad, [&] { cpu_wire_expectations_grad_templates(out_grad, eigvals, wires, n, grad.get()); },
             [&] { gpu_wire_expectations_grad_templates(out_grad, eigvals, wires, n, grad.get()); });
  return grad.release();
}

namespace {

// `t` read as [rows, numel / rows] over its own storage (no copy of a state),
// or `t` itself for rows -1.
struct RowsOf {
  // Stays null when the tensor is used as it came; otherwise it owns the reshaped view.
  std::unique_ptr<Tensor> view;
  // Borrowed from the caller's tensor or from `view`, so the RowsOf object has to live until the
  // kernels have finished.
  Tensor* rows;

  RowsOf(Tensor* t, int64_t rows_count, const std::string& op, const char* what) : rows(t) {
    if (rows_count == -1) return;
    // Testing for values below 1 first avoids a division by zero in the remainder. With 32
    // elements, 4 rows give [4, 8] while 5 rows are refused.
    if (rows_count < 1 || t->numel % rows_count != 0) {
      ErrorMsg(op + " needs `rows` dividing the " + what + "' " + std::to_string(t->numel) + " elements, got " +
               std::to_string(rows_count));
    }
    // The row length is not required to be a power of two at this point; row_wires decides that
    // later. A tensor without elements becomes [rows, 0] and is refused there.
    view.reset(storage_view(t, {rows_count, t->numel / rows_count}, t->dtype));
    rows = view.get();
  }
};

}  // namespace

Tensor* wire_probabilities_templates(Tensor* values_in, const std::vector<int64_t>& wires, int64_t rows) {
  const std::string op = "wire_probabilities()";
  const RowsOf rows_of(values_in, rows, op, "values");
  Tensor* values = rows_of.rows;
  const int n = checked_probability_values(values, wires, op);
  // There is one column for each joint outcome of the listed wires, so two wires give four, and
  // the dtype is real even for complex amplitudes.
  std::unique_ptr<Tensor> out(empty_result({values->shape[0], int64_t(1) << wires.size()}, values->device,
                                           real_dtype_of(values->dtype)));
  if (out->numel == 0) return out.release();
  route_lead(values, [&] { cpu_wire_probabilities_templates(values, wires, n, out.get()); },
             [&] { gpu_wire_probabilities_templates(values, wires, n, out.get()); });
  return out.release();
}

Tensor* wire_probabilities_grad_templates(Tensor* out_grad_in, Tensor* values_in, const std::vector<int64_t>& wires,
                                          int64_t rows) {
  const std::string op = "wire_probabilities_grad()";
  const RowsOf values_rows(values_in, rows, op, "values");
  // The gradient is regrouped with the same row count as the values. Values [2, 3, 8] with 6 rows
  // become [6, 8], and a gradient [2, 3, 4] for two wires becomes [6, 4].
  const RowsOf grad_rows(out_grad_in, rows, op, "gradient");
  Tensor* values = values_rows.rows;
  Tensor* out_grad = grad_rows.rows;
  const int n = checked_probability_values(values, wires, op);
  const std::vector<int64_t> grad_shape{values->shape[0], int64_t(1) << wires.size()};
  // The comparison uses the regrouped gradient, so extra leading axes are accepted as long as the
  // rows come out as expected.
  if (out_grad->dtype != real_dtype_of(values->dtype) || out_grad->shape != grad_shape) {
    ErrorMsg(op + " needs a gradient " + printVector(grad_shape) + " in the probabilities' dtype, got " +
             printVector(out_grad->shape));
  }
  if (!sameDevice(out_grad, values)) ErrorMsg(op + " needs the gradient on the values' device");
  // The gradient takes the shape of the values as given.
  std::unique_ptr<Tensor> grad(empty_result(values_in->shape, values->device, values->dtype));
  if (grad->numel == 0) return grad.release();
  // `values` may be a regrouped view while `grad` keeps the original axes. Both hold the same
  // number of elements, but the batch size has to be taken from `values`.
  route_lead(values, [&] { cpu_wire_probabilities_grad_templates(out_grad, values, wires, n, grad.get()); },
             [&] { gpu_wire_probabilities_grad_templates(out_grad, values, wires, n, grad.get()); });
  return grad.release();
}

Tensor* reduced_density_matrices_templates(Tensor* state_in, const std::vector<int64_t>& kept, int64_t rows) {
  const std::string op = "reduced_density_matrices()";
  const RowsOf rows_of(state_in, rows, op, "state");
  Tensor* state = rows_of.rows;
  const int n = checked_kept_wires(state, kept, op);
  // Three kept wires give 8 by 8 matrices. With none kept d is 1, leaving a single element for
  // each state.
  const int64_t d = int64_t(1) << kept.size();
  std::unique_ptr<Tensor> out(empty_result({state->shape[0], d, d}, state->device, state->dtype));
  if (out->numel == 0) return out.release();
  route_lead(state, [&] { cpu_reduced_density_matrices_templates(state, kept, n, out.get()); },
             [&] { gpu_reduced_density_matrices_templates(state, kept, n, out.get()); });
  return out.release();
}

Tensor* reduced_density_matrices_grad_templates(Tensor* out_grad, Tensor* state_in, const std::vector<int64_t>& kept,
                                                 int64_t rows) {
  const std::string op = "reduced_density_matrices_grad()";
  const RowsOf rows_of(state_in, rows, op, "state");
  Tensor* state = rows_of.rows;
  const int n = checked_kept_wires(state, kept, op);
  const int64_t d = int64_t(1) << kept.size();
  const std::vector<int64_t> grad_shape{state->shape[0], d, d};
  // Unlike the probability gradient, this one is not regrouped by `rows`: it must already be
  // [rows, d, d], even when the state has more axes.
  if (out_grad->dtype != state->dtype || out_grad->shape != grad_shape) {
    ErrorMsg(op + " needs a gradient " + printVector(grad_shape) + " in the state's dtype, got " +
             printVector(out_grad->shape));
  }
  if (!sameDevice(out_grad, state)) ErrorMsg(op + " needs the gradient on the state's device");
  // The gradient takes the shape of the state as given.
  std::unique_ptr<Tensor> grad(empty_result(state_in->shape, state->device, state->dtype));
  // The state's rows hold at least two amplitudes by now, so an empty result means an empty batch.
  if (grad->numel == 0) return grad.release();
  // The kernels get the state as [batch, 2^n] and a result that may have other axes, so its
  // elements have to be addressed by the state's row layout.
  route_lead(state, [&] { cpu_reduced_density_matrices_grad_templates(out_grad, state, kept, n, grad.get()); },
             [&] { gpu_reduced_density_matrices_grad_templates(out_grad, state, kept, n, grad.get()); });
  return grad.release();
}

}  // namespace kelto
