// The simulator's gate application and its matrix gradient on the GPU against
// the host loops: one-, two- and three-wire gates at the first, middle and
// last wires, in and out of order, shared and per-sample matrices, adjoints;
// and the parameterised gates' matrices and angle gradients of every kind.
#if !defined(KELTO_GPU_OFF)
#include <memory>
#include <vector>

#include "gpu_differential.h"
#include "hardware/elementwise/angle_gates.h"
#include "tensor/tensor_utils_gate.h"

namespace {

using gpu_differential::DifferentialRow;
using gpu_differential::wavy_like;
using TensorPtr = std::unique_ptr<Tensor>;

// Angles [rows, k] on `like`'s device and in its dtype: the harness's edge values
// (NaN, infinities, huge and subnormal angles) and then a wide sweep, so the
// cosine's and sine's argument reduction runs too; more than one block of rows.
Tensor* angle_rows_like(Tensor* like, int k) {
  const auto& edges = gpu_differential::edge_values();
  const int64_t rows = 1100;
  Tensor host({rows, k}, kelto::kFloat64);
  auto* data = static_cast<double*>(host.getRawData());
  for (int64_t i = 0; i < host.numel; ++i)
    data[i] = i < static_cast<int64_t>(edges.size()) ? edges[static_cast<size_t>(i)] : 0.731 * i - 400.0;
  TensorPtr typed(host.astype(like->dtype));
  return like->isCPU() ? typed.release() : typed->GPU(like->device);
}

std::vector<int64_t> state_shape(int64_t batch, int wires) {
  std::vector<int64_t> shape(static_cast<size_t>(wires) + 1, 2);
  shape[0] = batch;
  return shape;
}

struct GateCase {
  const char* name;
  int wires;
  int64_t batch;
  std::vector<int64_t> gate_wires;
  bool per_sample;
};

const std::vector<GateCase>& gate_cases() {
  static const std::vector<GateCase> cases = {
      {"first_wire_shared", 7, 3, {0}, false},   {"last_wire_per_sample", 7, 3, {6}, true},
      {"middle_wire_batch_one", 12, 1, {5}, false}, {"long_runs_per_sample", 12, 2, {3}, true},
      {"two_wires_in_order", 8, 2, {1, 6}, false}, {"two_wires_reversed", 8, 2, {7, 0}, true},
      {"two_long_runs", 11, 2, {0, 2}, false},     {"three_wires", 6, 2, {4, 0, 2}, true},
  };
  return cases;
}

std::vector<int64_t> matrix_shape(const GateCase& g) {
  const int64_t d = int64_t(1) << g.gate_wires.size();
  if (g.per_sample) return {g.batch, d, d};
  return {d, d};
}

std::vector<DifferentialRow> gate_rows() {
  std::vector<DifferentialRow> rows;
  for (const GateCase& g : gate_cases()) {
    for (bool adjoint : {false, true}) {
      rows.push_back({std::string("apply_") + g.name + (adjoint ? "_adjoint" : ""),
                      [g, adjoint](Tensor* t) {
                        TensorPtr state(wavy_like(t, state_shape(g.batch, g.wires), 0.0));
                        TensorPtr matrix(wavy_like(t, matrix_shape(g), 0.5));
                        return kelto::apply_gate_templates(state.get(), matrix.get(), g.gate_wires, adjoint);
                      },
                      {kelto::kComplex64, kelto::kComplex128}});
    }
    rows.push_back({std::string("matrix_grad_") + g.name,
                    [g](Tensor* t) {
                      TensorPtr state(wavy_like(t, state_shape(g.batch, g.wires), 0.0));
                      TensorPtr out_grad(wavy_like(t, state_shape(g.batch, g.wires), 1.5));
                      return kelto::apply_gate_matrix_grad_templates(out_grad.get(), state.get(), g.gate_wires,
                                                                     g.per_sample);
                    },
                    {kelto::kComplex64, kelto::kComplex128}});
  }
  for (const auto& named : kelto::element::angle_table::kGates) {
    const std::string kind = named.kind;
    const int k = named.gate.angles;
    const int64_t d = named.gate.dim;
    rows.push_back({"angle_matrices_" + kind,
                    [kind, k](Tensor* t) {
                      TensorPtr params(angle_rows_like(t, k));
                      return kelto::angle_gate_matrices_templates(kind, params.get());
                    },
                    {kelto::kFloat32, kelto::kFloat64}});
    rows.push_back({"angle_grad_" + kind,
                    [kind, k, d](Tensor* t) {
                      TensorPtr params(angle_rows_like(t, k));
                      const int64_t partner = t->dtype == kelto::kFloat32 ? kelto::kComplex64 : kelto::kComplex128;
                      TensorPtr like(Tensor::empty_with_dtypes({1}, t->device, partner));
                      TensorPtr out_grad(wavy_like(like.get(), {params->shape[0], d, d}, 0.25));
                      return kelto::angle_gate_matrices_grad_templates(kind, params.get(), out_grad.get());
                    },
                    {kelto::kFloat32, kelto::kFloat64}});
  }
  return rows;
}

}  // namespace

GPU_DIFFERENTIAL_SUITE(GpuDifferentialGate, gate_rows);

#endif
