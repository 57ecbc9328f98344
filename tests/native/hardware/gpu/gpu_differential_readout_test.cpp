// The simulator's one-pass read-outs and their gradients on the GPU against the
// host loops, byte for byte: rows shorter than the lanes, wires inside and
// above the lanes' bits, few bins (lanes) and many (none), listed wires out of
// order, no kept wire and every wire kept.
#if !defined(KELTO_GPU_OFF)
#include <memory>
#include <string>
#include <vector>

#include "gpu_differential.h"
#include "tensor/tensor_utils_readout.h"

namespace {

using gpu_differential::DifferentialRow;
using gpu_differential::wavy_like;
using TensorPtr = std::unique_ptr<Tensor>;

struct ReadoutCase {
  const char* name;
  int wires;
  int64_t batch;
  std::vector<int64_t> listed;
};

int64_t real_of(int64_t dtype) {
  if (dtype == kelto::kComplex64) return kelto::kFloat32;
  if (dtype == kelto::kComplex128) return kelto::kFloat64;
  return dtype;
}

std::vector<int64_t> all_wires(int n) {
  std::vector<int64_t> wires;
  for (int w = 0; w < n; ++w) wires.push_back(w);
  return wires;
}

void add_expectation_rows(std::vector<DifferentialRow>* rows) {
  const std::vector<ReadoutCase> cases = {
      {"two_states", 1, 3, {0}},
      {"four_states_both_wires", 2, 2, {1, 0}},
      {"lane_and_block_bits", 7, 3, {6, 0, 3, 4, 6}},
      {"every_wire", 12, 2, all_wires(12)},
  };
  for (const ReadoutCase& c : cases) {
    const int64_t k = static_cast<int64_t>(c.listed.size());
    rows->push_back({std::string("expectations_") + c.name,
                     [c, k](Tensor* t) {
                       TensorPtr probs(wavy_like(t, {c.batch, int64_t(1) << c.wires}, 0.0));
                       TensorPtr eig(wavy_like(t, {k, 2}, 0.5));
                       return kelto::wire_expectations_templates(probs.get(), eig.get(), c.listed);
                     },
                     {kelto::kFloat32, kelto::kFloat64}});
    rows->push_back({std::string("expectations_grad_") + c.name,
                     [c, k](Tensor* t) {
                       TensorPtr out_grad(wavy_like(t, {c.batch, k}, 1.5));
                       TensorPtr eig(wavy_like(t, {k, 2}, 0.5));
                       return kelto::wire_expectations_grad_templates(out_grad.get(), eig.get(), c.listed,
                                                                      int64_t(1) << c.wires);
                     },
                     {kelto::kFloat32, kelto::kFloat64}});
  }
}

void add_probability_rows(std::vector<DifferentialRow>* rows) {
  const std::vector<ReadoutCase> cases = {
      {"two_states", 1, 2, {0}},
      {"four_lanes_reversed", 2, 3, {1, 0}},
      {"out_of_order", 7, 3, {6, 0, 3}},
      {"first_and_last", 12, 2, {11, 0}},
      {"many_bins", 10, 2, all_wires(10)},
  };
  for (const ReadoutCase& c : cases) {
    rows->push_back({std::string("probabilities_") + c.name,
                     [c](Tensor* t) {
                       TensorPtr values(wavy_like(t, {c.batch, int64_t(1) << c.wires}, 0.0));
                       return kelto::wire_probabilities_templates(values.get(), c.listed);
                     },
                     {kelto::kFloat32, kelto::kFloat64, kelto::kComplex64, kelto::kComplex128}});
    rows->push_back({std::string("probabilities_grad_") + c.name,
                     [c](Tensor* t) {
                       TensorPtr values(wavy_like(t, {c.batch, int64_t(1) << c.wires}, 0.0));
                       TensorPtr out_grad(
                           wavy_like(t, {c.batch, int64_t(1) << c.listed.size()}, 1.5, real_of(t->dtype)));
                       return kelto::wire_probabilities_grad_templates(out_grad.get(), values.get(), c.listed);
                     },
                     {kelto::kFloat32, kelto::kFloat64, kelto::kComplex64, kelto::kComplex128}});
  }
}

void add_density_rows(std::vector<DifferentialRow>* rows) {
  const std::vector<ReadoutCase> cases = {
      {"nothing_kept", 5, 2, {}},          {"one_of_one", 1, 3, {0}},        {"first_wire", 4, 2, {0}},
      {"two_of_twelve", 12, 2, {3, 7}},    {"three_of_eight", 8, 2, {2, 5, 7}}, {"every_wire", 6, 1, all_wires(6)},
  };
  for (const ReadoutCase& c : cases) {
    const int64_t d = int64_t(1) << c.listed.size();
    rows->push_back({std::string("density_") + c.name,
                     [c](Tensor* t) {
                       TensorPtr state(wavy_like(t, {c.batch, int64_t(1) << c.wires}, 0.0));
                       return kelto::reduced_density_matrices_templates(state.get(), c.listed);
                     },
                     {kelto::kComplex64, kelto::kComplex128}});
    rows->push_back({std::string("density_grad_") + c.name,
                     [c, d](Tensor* t) {
                       TensorPtr state(wavy_like(t, {c.batch, int64_t(1) << c.wires}, 0.0));
                       TensorPtr out_grad(wavy_like(t, {c.batch, d, d}, 1.5));
                       return kelto::reduced_density_matrices_grad_templates(out_grad.get(), state.get(), c.listed);
                     },
                     {kelto::kComplex64, kelto::kComplex128}});
  }
}

std::vector<DifferentialRow> readout_rows() {
  std::vector<DifferentialRow> rows;
  add_expectation_rows(&rows);
  add_probability_rows(&rows);
  add_density_rows(&rows);
  return rows;
}

}  // namespace

GPU_DIFFERENTIAL_SUITE(GpuDifferentialReadout, readout_rows);

#endif
