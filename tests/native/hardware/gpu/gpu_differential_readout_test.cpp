// The simulator's one-pass read-outs and their gradients on the GPU against the
// host loops, byte for byte: rows shorter than the lanes, wires inside and
// above the lanes' bits, few bins (lanes) and many (none), listed wires out of
// order, no kept wire and every wire kept.
#if !defined(KELTO_GPU_OFF)
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu_differential.h"
#include "tensor/tensor_utils_readout.h"

namespace {

using gpu_differential::DifferentialRow;
using gpu_differential::wavy_like;
using TensorPtr = std::unique_ptr<Tensor>;

// One input shape for a read-out: each of `batch` rows has 2^wires entries, and `listed` names the
// wires to read. The order of `listed` matters and a wire may come twice, as wire 6 does in the
// lane_and_block_bits expectation case.
struct ReadoutCase {
  const char* name;
  int wires;
  int64_t batch;
  std::vector<int64_t> listed;
};

// Maps a complex type to the real type of its parts and returns other types unchanged. The
// gradient fed back into the probabilities needs it, because probabilities are real even when the
// input amplitudes are complex.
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
  // The rows run after this function has returned and `cases` is gone, so the lambdas below
  // capture `c` by value. Capturing by reference would leave them with dangling wires and shapes.
  for (const ReadoutCase& c : cases) {
    const int64_t k = static_cast<int64_t>(c.listed.size());
    rows->push_back({std::string("expectations_") + c.name,
                     [c, k](Tensor* t) {
                       TensorPtr probs(wavy_like(t, {c.batch, int64_t(1) << c.wires}, 0.0));
                       // One pair of values for each listed entry, not for each distinct wire: {6,
                       // 0, 3, 4, 6} gives k = 5, so the repeated wire 6 has two pairs of its own.
                       TensorPtr eig(wavy_like(t, {k, 2}, 0.5));
                       return kelto::wire_expectations_templates(probs.get(), eig.get(), c.listed);
                     },
                     {kelto::kFloat32, kelto::kFloat64}});
    rows->push_back({std::string("expectations_grad_") + c.name,
                     [c, k](Tensor* t) {
                       TensorPtr out_grad(wavy_like(t, {c.batch, k}, 1.5));
                       TensorPtr eig(wavy_like(t, {k, 2}, 0.5));
                       // The row size goes in as a separate argument because neither tensor shows
                       // it: out_grad is {batch, k} and eig is {k, 2}. For 7 wires it is 128.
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
                       // One gradient entry for each outcome of the listed wires: three listed
                       // wires give 8 per row, all ten give 1024. The type is the real partner of
                       // the input's, so a kComplex64 input takes a kFloat32 gradient.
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
    // Side of each reduced matrix, 2^kept. With nothing kept it is 1, a 1x1 matrix per row; with
    // two of twelve kept it is 4, and each entry sums over the 1024 states of the other ten wires.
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

// The error of f, or "<still running>" once `limit` has passed: the call is
// left behind on a thread of its own, so a search that never ends fails its
// test instead of stalling the suite.
std::string error_within(std::chrono::seconds limit, const std::function<void()>& f) {
  // Shared between this function and the thread, because after a timeout the thread may still set
  // the value when this frame is gone.
  auto outcome = std::make_shared<std::promise<std::string>>();
  // A future taken from a promise does not block in its destructor, whereas one from std::async
  // would wait there for the call and defeat the limit.
  std::future<std::string> done = outcome->get_future();
  // `f` is copied into the thread for the same reason. Detaching is required: destroying a
  // std::thread that is still joinable ends the program.
  std::thread([outcome, f] { outcome->set_value(gpu_test::error_of(f)); }).detach();
  if (done.wait_for(limit) != std::future_status::ready) return "<still running>";
  return done.get();
}

// The gradient's row size is an argument, not an extent: sizes past 2^62, the
// largest power of two in 64 bits, are refused by the row check on every
// device, and 2^62 itself passes it to meet the result's shape check.
struct GradientSizeCase {
  const char* name;
  int64_t size;
  std::string error;
};

class ReadoutGradientSize
    : public ::testing::TestWithParam<std::tuple<GradientSizeCase, int64_t>> {
 protected:
  void SetUp() override {
    // Device 0 is the host, so its cases do not depend on the machine having GPUs.
    if (std::get<1>(GetParam()) != 0) REQUIRE_TWO_GPUS();
  }
};

TEST_P(ReadoutGradientSize, RefusedWithinTheTimeLimit) {
  const GradientSizeCase c = std::get<0>(GetParam());
  const int64_t device = std::get<1>(GetParam());
  // Carries just the type and device for wavy_like. It may live on the stack because both tensors
  // are built before the thread starts.
  Tensor like({1}, Tensor::option_code(kelto::kFloat32, device));
  // Owned by the call, which may outlive the test.
  std::shared_ptr<Tensor> out_grad(gpu_differential::wavy_like(&like, {1, 2}, 0.0));
  // Two pairs for the two listed wires {0, 1}, matching the two columns of out_grad, so the row
  // size is the one argument at fault.
  std::shared_ptr<Tensor> eig(gpu_differential::wavy_like(&like, {2, 2}, 0.5));
  // Each capture is a copy or a shared pointer, and nothing refers to this frame. A returned
  // tensor would be freed by the TensorPtr around the call.
  const std::string error = error_within(std::chrono::seconds(30), [out_grad, eig, size = c.size] {
    TensorPtr(kelto::wire_expectations_grad_templates(out_grad.get(), eig.get(), {0, 1}, size));
  });
  // Compares the full text, so a timeout's "<still running>" fails here as well as a wrong
  // message.
  EXPECT_EQ(error, c.error);
}

const std::string kRowsOf = "Kelto runtimeError: wire_expectations_grad() needs rows of 2^n probabilities, got ";

// Three sizes on two devices make six tests. 2^62 + 1 and INT64_MAX (2^63 - 1) are not powers of
// two, and doubling 2^62 once more no longer fits in int64_t, so a search by doubling could not
// reach them.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadoutGradientSize,
    ::testing::Combine(
        ::testing::Values(GradientSizeCase{"past_two_to_the_62", (int64_t(1) << 62) + 1, kRowsOf + "4611686018427387905"},
                          GradientSizeCase{"largest_int64", INT64_MAX, kRowsOf + "9223372036854775807"},
                          GradientSizeCase{"two_to_the_62", int64_t(1) << 62,
                                           "Kelto runtimeError: Every extent of a tensor shape must be at least 1 "
                                           "and below 2^31; the shape is ( 1, 4611686018427387904 ) "}),
        ::testing::Values(int64_t(0), int64_t(1000))),
    [](const ::testing::TestParamInfo<std::tuple<GradientSizeCase, int64_t>>& info) {
      // The suffix keeps the names unique across devices, for example largest_int64_host and
      // largest_int64_gpu.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == 0 ? "_host" : "_gpu");
    });

}  // namespace

GPU_DIFFERENTIAL_SUITE(GpuDifferentialReadout, readout_rows);

#endif
