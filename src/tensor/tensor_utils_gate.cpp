// Checks and dispatch of the gate application; every check runs before a
// kernel writes.
#include "tensor/tensor_utils_gate.h"

#include <memory>
#include <string>

#include "hardware/cpu/cpu_gate_apply.h"
#include "hardware/cpu/cpu_gate_matrix.h"
#include "hardware/elementwise/angle_gates.h"
#include "hardware/elementwise/gate_groups.h"
#include "hardware/gpu/gpu_gate_apply.h"
#include "hardware/gpu/gpu_gate_matrix.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_create.h"
#include "tensor/tensor_utils_dispatch.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace kelto {
namespace {

// Axis 0 is the batch and may have any extent, zero included; at least one axis of extent 2 must
// follow it.
bool is_qubit_state(Tensor* state) {
  if (state->ndim < 2) return false;
  for (int a = 1; a < state->ndim; ++a)
    if (state->shape[a] != 2) return false;
  return true;
}

// The checks shared by applying a gate and by its matrix gradient. Wires count from 0 and leave
// out the batch axis, so a state [8, 2, 2, 2] has n = 3 and accepts wires 0 to 2. The listed order
// is handed on as it stands, since it decides which bit of the matrix index a wire drives.
element::GateGroups gate_groups(Tensor* state, const std::vector<int64_t>& wires, const std::string& op) {
  if (!is_qubit_state(state)) {
    ErrorMsg(op + " needs a state of shape [batch, 2, ..., 2], got " + printVector(state->shape));
  }
  if (state->dtype != kComplex64 && state->dtype != kComplex128) {
    ErrorMsg(op + " needs a complex64 or complex128 state");
  }
  const int n = state->ndim - 1;
  const int k = static_cast<int>(wires.size());
  if (k == 0 || k > n) ErrorMsg(op + " needs 1 to " + std::to_string(n) + " wires, got " + std::to_string(k));
  // One bit per wire already met. For wires {0, 2, 0} the mask goes 1, then 5, and the third entry
  // finds bit 0 set and is refused.
  uint64_t seen = 0;
  for (int64_t w : wires) {
    // The range tests come first so that the shift never sees a negative or too large wire.
    if (w < 0 || w >= n || ((seen >> w) & 1)) {
      ErrorMsg(op + " needs distinct wires in 0 ~ " + std::to_string(n - 1) + ", got " + printVector(wires));
    }
    seen |= uint64_t(1) << w;
  }
  return element::gate_groups_of(state->shape[0], n, wires);
}

// Finds the gate by name first, because the number of angle columns to demand comes from the gate
// that was found. Returning normally also means that the angles are float32 or float64 and
// two-dimensional, which both callers build on.
element::AngleGate angle_gate(const std::string& kind, Tensor* params, const std::string& op) {
  element::AngleGate gate{};
  if (!element::find_angle_gate(kind, &gate)) ErrorMsg(op + " has no builder for gate " + kind);
  if (params->dtype != kFloat32 && params->dtype != kFloat64) ErrorMsg(op + " needs float32 or float64 angles");
  if (params->ndim != 2 || params->shape[1] != gate.angles) {
    ErrorMsg(op + " needs angles of shape [batch, " + std::to_string(gate.angles) + "] for gate " + kind +
             ", got " + printVector(params->shape));
  }
  return gate;
}

// Relies on angle_gate having refused every other dtype, so whatever is not float32 here is
// float64.
int64_t complex_partner(int64_t dtype) { return dtype == kFloat32 ? kComplex64 : kComplex128; }

}  // namespace

Tensor* angle_gate_matrices_templates(const std::string& kind, Tensor* params) {
  const element::AngleGate gate = angle_gate(kind, params, "angle_gate_matrices()");
  // One matrix per row of angles: for a gate of dimension 2, angles [8, 1] give [8, 2, 2].
  std::unique_ptr<Tensor> out(empty_result({params->shape[0], gate.dim, gate.dim}, params->device,
                                           complex_partner(params->dtype)));
  route_lead(params, [&] { cpu_angle_gate_matrices_templates(gate, params, out.get()); },
             [&] { gpu_angle_gate_matrices_templates(gate, params, out.get()); });
  return out.release();
}

Tensor* angle_gate_matrices_grad_templates(const std::string& kind, Tensor* params, Tensor* out_grad) {
  const std::string op = "angle_gate_matrices_grad()";
  const element::AngleGate gate = angle_gate(kind, params, op);
  // The gradient must look just like the forward result, so this repeats the shape built in
  // angle_gate_matrices_templates.
  const std::vector<int64_t> expected{params->shape[0], gate.dim, gate.dim};
  if (out_grad->shape != expected || out_grad->dtype != complex_partner(params->dtype)) {
    ErrorMsg(op + " needs a gradient of shape " + printVector(expected) + " in the angles' complex dtype");
  }
  if (!sameDevice(params, out_grad)) ErrorMsg(op + " needs the gradient on the angles' device");
  std::unique_ptr<Tensor> grad(empty_result(params->shape, params->device, params->dtype));
  route_lead(params, [&] { cpu_angle_gate_matrices_grad_templates(gate, params, out_grad, grad.get()); },
             [&] { gpu_angle_gate_matrices_grad_templates(gate, params, out_grad, grad.get()); });
  return grad.release();
}

// Validates state, wires and matrix, then lets the kernel write into a fresh tensor; the state
// itself is only passed as an input.
Tensor* apply_gate_templates(Tensor* state, Tensor* matrix, const std::vector<int64_t>& wires, bool adjoint) {
  const std::string op = "apply_gate()";
  const element::GateGroups g = gate_groups(state, wires, op);
  if (matrix->dtype != state->dtype) ErrorMsg(op + " needs the matrix in the state's dtype");
  if (!sameDevice(state, matrix)) ErrorMsg(op + " needs the matrix on the state's device");
  // A two-dimensional matrix serves the whole batch, a three-dimensional one needs a first extent
  // equal to the batch. With two wires and a batch of 8 the accepted shapes are [4, 4] and [8, 4,
  // 4].
  const bool shared = matrix->ndim == 2;
  const bool per_sample = matrix->ndim == 3 && matrix->shape[0] == state->shape[0];
  // The rank test has to stay in front: it ends the condition early for a matrix of fewer than two
  // axes, whose last extents could not be read.
  if (!(shared || per_sample) || matrix->shape[matrix->ndim - 1] != g.dim ||
      matrix->shape[matrix->ndim - 2] != g.dim) {
    ErrorMsg(op + " needs a matrix of shape [" + std::to_string(g.dim) + ", " + std::to_string(g.dim) + "] or [" +
             std::to_string(state->shape[0]) + ", " + std::to_string(g.dim) + ", " + std::to_string(g.dim) +
             "], got " + printVector(matrix->shape));
  }
  std::unique_ptr<Tensor> out(empty_result(state->shape, state->device, state->dtype));
  // With wire extents fixed at 2, no elements means a batch of 0; the empty result is already
  // complete and no kernel runs.
  if (state->numel == 0) return out.release();
  route_lead(state, [&] { cpu_gate_apply_templates(state, matrix, g, per_sample, adjoint, out.get()); },
             [&] { gpu_gate_apply_templates(state, matrix, g, per_sample, adjoint, out.get()); });
  return out.release();
}

Tensor* apply_gate_matrix_grad_templates(Tensor* out_grad, Tensor* state, const std::vector<int64_t>& wires,
                                         bool per_sample) {
  const std::string op = "apply_gate_matrix_grad()";
  const element::GateGroups g = gate_groups(state, wires, op);
  if (out_grad->dtype != state->dtype) ErrorMsg(op + " needs the gradient in the state's dtype");
  if (!sameDevice(state, out_grad)) ErrorMsg(op + " needs the gradient on the state's device");
  if (out_grad->shape != state->shape) {
    ErrorMsg(op + " needs a gradient of the state's shape " + printVector(state->shape) + ", got " +
             printVector(out_grad->shape));
  }
  std::vector<int64_t> shape{g.dim, g.dim};
  if (per_sample) shape.insert(shape.begin(), state->shape[0]);
  // A sum over no samples is zero, so the shared [d, d] gradient must be filled with zeros here
  // instead of being returned unwritten. With `per_sample` the shape is [0, d, d] and holds
  // nothing.
  if (state->numel == 0) return zeros_result(shape, state->device, state->dtype);
  std::unique_ptr<Tensor> grad(empty_result(shape, state->device, state->dtype));
  route_lead(state, [&] { cpu_gate_apply_matrix_grad_templates(out_grad, state, g, per_sample, grad.get()); },
             [&] { gpu_gate_apply_matrix_grad_templates(out_grad, state, g, per_sample, grad.get()); });
  return grad.release();
}

}  // namespace kelto
