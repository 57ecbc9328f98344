// The training and evaluation loop of a model graph: running the
// sub-networks, loss bookkeeping and its printed lines, parameters, and the
// fit, evaluate and predict drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>

#include "apis/kelto/service_factories.h"
#include "hardware/gpu/gpu_runtime.h"
#include "net/compserv.h"
#include "net/net.h"
#include "net_fixtures.h"
#include "optimizers/optim.h"
#include "support/test_support.h"

using namespace net_fixtures;
using test_support::error_of;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// input [b, 784] -> dense -> an input node [b, 10] as the output.
struct Mnist {
  // The initializers run in declaration order, and each layer takes the pointer made before it, so
  // in, d and out must keep this order.
  LInput* in = input("in", {4, 784});
  LDense* d = dense(in, 10, "d");
  LInput* out = tail(d, "out");
};

// Leaving out losses builds a net without any, which is enough for the tests that look only at
// errors, modes, parameters or batch counts.
void build(Net& net, CompServ* (*make)(), std::vector<Loss*> losses = {}) {
  build_net(net, quiet_service(make), std::move(losses));
}

CompServ* host() { return kelto::CS_CPU(1); }
CompServ* two_gpu_service() { return kelto::CS_GPU({1, 1}, 0); }

// The unique_ptr keeps ownership and the nets receive raw pointers through get(), so the samples
// must outlive the call that uses them.
std::unique_ptr<Tensor> samples(std::vector<int64_t> shape) {
  return std::unique_ptr<Tensor>(Tensor::zeros(shape, 0));
}

// f has to return normally: an exception would skip GetCapturedStdout and leave the capture open
// for the next test. Calls expected to throw are therefore wrapped in error_of first.
std::string printed(const std::function<void()>& f) {
  CaptureStdout();
  f();
  return GetCapturedStdout();
}

}  // namespace

// A batches value of -1 means the total is unknown, and then only the step number is printed,
// without a bar.
struct BarCase {
  int step;
  int batches;
  const char* text;
};

class NetProgressBar : public testing::TestWithParam<BarCase> {};

// The default-constructed net has no outputs, so no loss text follows the step and the whole
// printed string can be compared.
TEST_P(NetProgressBar, PrintsBarAndStep) {
  const BarCase& c = GetParam();
  Net net;
  EXPECT_EQ(printed([&] { net.print_loss(c.step, c.batches); }), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetProgressBar,
    testing::Values(BarCase{0, 10, "[XX/-----------------] 0 "}, BarCase{0, 40, "[/-------------------] 0 "},
                    BarCase{10, 10, "[XXXXXXXXXXXXXXXXXXXX] 10 "}, BarCase{2, 40, "[X\\------------------] 2 "},
                    BarCase{4, 10, "[XXXXXXXXXX/---------] 4 "}, BarCase{3, -1, "3 "},
                    // No batches at all: a full bar, never a division.
                    BarCase{0, 0, "[XXXXXXXXXXXXXXXXXXXX] 0 "}));

TEST(NetLoop, PrintLossShowsTheMeanLossAndWritesTheModeLog) {
  Mnist g;
  Net net({g.in}, {g.out});
  build(net, host, {kelto::getLoss("mse")});
  const std::string prefix = testing::TempDir() + "net_loop_log";
  net.setlogfile(prefix);
  // No samples yet: the mean is reported as 0.
  EXPECT_EQ(printed([&] { net.print_loss(1, -1); }), "1 out[loss=0.000 ] ");
  // Totals are set by hand so the mean is known: 6 / 3 samples = 2.000.
  net.loss_totals[0] = 6.0f;
  net.sample_count = 3;
  EXPECT_EQ(printed([&] { net.print_loss(1, -1); }), "1 out[loss=2.000 ] ");
  // Mode 0 is evaluation; from here on the printed line goes to the other log file.
  net.setmode(0);
  printed([&] { net.print_loss(2, -1); });
  // print_loss flushes the log it wrote: training lines in _tr, evaluation in _ts.
  auto text_of = [](const std::string& path) {
    // A log that could not be opened yields an empty string here, so a missing file shows up as a
    // failed comparison.
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  };
  // Two lines, because both earlier print_loss calls ran in training mode: one with no samples and
  // one with the mean of 2. The file shows four decimals where the console shows three.
  EXPECT_EQ(text_of(prefix + "_tr.log"),
            "out loss[mean_squared_error]=0.0000  -- \nout loss[mean_squared_error]=2.0000  -- \n");
  EXPECT_EQ(text_of(prefix + "_ts.log"), "out loss[mean_squared_error]=2.0000  -- \n");
  std::remove((prefix + "_tr.log").c_str());
  std::remove((prefix + "_ts.log").c_str());
}

// Both outputs hang directly on the input, so nothing but the bookkeeping is exercised and the
// pending values can be written by hand.
TEST(NetLoop, ComputeLossMovesPendingValuesIntoTheTotals) {
  LInput* in = input("in", {2, 3});
  LInput* first = tail(in, "first");
  LInput* second = tail(in, "second");
  Net net({in}, {first, second});
  build(net, host, {kelto::getLoss("mse"), kelto::getLoss("mse")});
  net.batch_size = 2;
  // Pending values are laid out as a loss and metric pair per output: 1 and 2 belong to first, 3
  // and 4 to second.
  net.batch_results = {1.0f, 2.0f, 3.0f, 4.0f};
  net.compute_loss();
  EXPECT_EQ(net.loss_totals, (std::vector<float>{1.0f, 3.0f}));
  EXPECT_EQ(net.metric_totals, (std::vector<float>{2.0f, 4.0f}));
  // The pending values must be cleared once they are added, otherwise the next call would count
  // them twice.
  EXPECT_EQ(net.batch_results, (std::vector<float>(4, 0.0f)));
  EXPECT_EQ(net.sample_count, 2);
  // Values still pending are included in what the getters return. The losses come back as means
  // over the 2 samples, (1 + 1) / 2 = 1 and (3 + 0) / 2 = 1.5, while the metrics are the plain
  // totals, 2 + 0.5 = 2.5 and 4 + 0 = 4.
  net.batch_results = {1.0f, 0.5f, 0.0f, 0.0f};
  EXPECT_EQ(net.get_losses(), (std::vector<float>{1.0f, 1.5f}));
  EXPECT_EQ(net.get_metrics(), (std::vector<float>{2.5f, 4.0f}));
  net.reset_loss();
  // With no samples counted the losses are reported as 0 instead of being divided by zero. Reading
  // them does not count samples either, as the next check shows.
  EXPECT_EQ(net.get_losses(), (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(net.sample_count, 0);
}

TEST(NetLoop, RandomIndexIsACyclicPermutation) {
  // A count of 0 must still return something delete[] accepts.
  std::unique_ptr<int[]> none(ProduceRandomIndex(0));
  std::unique_ptr<int[]> one(ProduceRandomIndex(1));
  EXPECT_EQ(one[0], 0);
  // Starts at 2 because a single index can only map to itself, so the check for unmoved indices
  // could not hold for 1.
  for (int n : {2, 3, 10, 100}) {
    std::unique_ptr<int[]> p(ProduceRandomIndex(n));
    // Sorting a copy and comparing it with 0..n-1 proves that each index occurs exactly once.
    std::vector<int> sorted(p.get(), p.get() + n);
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(static_cast<size_t>(n));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sorted, expected);
    // A single cycle through two or more indices leaves none of them in place.
    for (int i = 0; i < n; ++i) EXPECT_NE(p[i], i) << "n=" << n;
  }
  EXPECT_NE(error_of([] { delete[] ProduceRandomIndex(-1); }).find("count of 0 or more"), std::string::npos);
}

TEST(NetLoop, FitPrintsItsPlanAndRunsWholeBatches) {
  Mnist g;
  Net net({g.in}, {g.out});
  build(net, host, {kelto::getLoss("mse")});
  auto x = samples({100, 784});
  auto y = samples({100, 10});
  // 100 samples in batches of 32 make 3 whole batches, 96 samples; the remaining 4 are not run.
  const std::string out = printed([&] { net.fit({x.get()}, {y.get()}, 32, 1); });
  // rfind with position 0 matches only at the start of the text, so this is a prefix test. The
  // rest of the output holds timings that change from run to run.
  EXPECT_EQ(out.rfind("1 epochs of 3 batches of size 32\nEpoch 1\n", 0), 0u) << out;
  EXPECT_NE(out.find("[XXXXXXXXXXXXXXXXXXXX] 3 out[loss=0.000 ] "), std::string::npos) << out;
  EXPECT_NE(out.find(" secs/epoch\n"), std::string::npos);
  // The graph was declared with 4 rows, so this shows that fit resized the net to the batch it was
  // given.
  EXPECT_EQ(net.batch_size, 32);
  EXPECT_EQ(net.batch_count, 3);
  EXPECT_EQ(net.mode, 1);

  // A batch larger than the samples runs no batch at all.
  const std::string none = printed([&] { net.fit({x.get()}, {y.get()}, 200, 1); });
  // 100 / 200 rounds down to 0 batches, which is accepted and not reported as an error.
  EXPECT_EQ(none.rfind("1 epochs of 0 batches of size 200\n", 0), 0u) << none;
}

struct FitErrorCase {
  std::vector<int64_t> x_shape;
  std::vector<int64_t> y_shape;
  int batch;
  const char* error;
};

class NetFitErrors : public testing::TestWithParam<FitErrorCase> {};

TEST_P(NetFitErrors, AreRefusedBeforeAnythingChanges) {
  const FitErrorCase& c = GetParam();
  Mnist g;
  Net net({g.in}, {g.out});
  build(net, host);
  auto x = samples(c.x_shape);
  auto y = samples(c.y_shape);
  // The capture only keeps the test output quiet; error_of catches the exception, so the capture
  // can be closed afterwards.
  CaptureStdout();
  EXPECT_EQ(error_of([&] { net.fit({x.get()}, {y.get()}, c.batch, 1); }),
            std::string("Kelto runtimeError: ") + c.error + " (Net.fit)");
  GetCapturedStdout();
  // A batch size of 1 is what the net holds before any resize, so a refused fit has not resized it
  // to the requested 2.
  EXPECT_EQ(net.batch_size, 1);
}

// Apart from the batch size of 0, each case breaks one shape rule. {8, 28, 28} also holds 784
// values per sample and {8, 10, 1} holds 10, yet both are refused: the shape after the sample
// dimension must match, not just the number of values.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetFitErrors,
    testing::Values(FitErrorCase{{8, 784}, {9, 10}, 2, "different number of samples in input X Y"},
                    FitErrorCase{{8, 28, 28}, {8, 10}, 2, "different shape of input. expect  [ * , 784]"},
                    FitErrorCase{{8, 783}, {8, 10}, 2, "different shape of input. expect  [ * , 784]"},
                    FitErrorCase{{8, 784}, {8, 10, 1}, 2, "different shape of output. expect  [ * , 10]"},
                    FitErrorCase{{8, 784}, {8, 10}, 0, "The batch size must be at least 1, got 0."}));

TEST(NetLoop, FitNeedsABuiltNetAndMatchingLists) {
  Mnist g;
  Net net({g.in}, {g.out});
  auto x = samples({8, 784});
  auto y = samples({8, 10});
  EXPECT_EQ(error_of([&] { net.fit({x.get()}, {y.get()}, 2, 1); }),
            "Kelto runtimeError: Net is not build (Net.fit)");
  build(net, host);
  CaptureStdout();
  EXPECT_EQ(error_of([&] { net.fit({x.get(), x.get()}, {y.get()}, 2, 1); }),
            "Kelto runtimeError: input tensor list does not match with defined input layers (Net.fit)");
  // The list check comes before the plan is printed, so a refused call leaves no output.
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(NetLoop, EvaluateDefaultsToBatchTenOnANetNeverResized) {
  Mnist g;
  Net net({g.in}, {g.out});
  build(net, host, {kelto::getLoss("mse")});
  auto x = samples({20, 784});
  auto y = samples({20, 10});
  // -1 asks for the default size, so 20 samples run as 2 batches of 10. The closing check shows
  // that 0 is not treated the same way.
  const std::string out = printed([&] { net.evaluate({x.get()}, {y.get()}, -1); });
  EXPECT_EQ(out.rfind("Evaluate with batch size 10\n", 0), 0u) << out;
  EXPECT_NE(out.find("[XXXXXXXXXXXXXXXXXXXX] 2 out[loss=0.000 ] \r\n"), std::string::npos) << out;
  EXPECT_EQ(net.mode, 0);
  EXPECT_EQ(error_of([&] { net.evaluate({x.get()}, {y.get()}, 0); }),
            "Kelto runtimeError: The batch size must be at least 1 (or -1), got 0. (Net.evaluate)");
}

TEST(NetLoop, PredictReturnsCopiesOfTheOutputs) {
  Mnist g;
  Net net({g.in}, {g.out});
  build(net, host);
  auto x = samples({2, 784});
  std::vector<Tensor*> out;
  EXPECT_EQ(printed([&] { out = net.predict({x.get()}); }), "Predict 2 samples\n");
  ASSERT_EQ(out.size(), 1u);
  // The result must be a separate tensor, because the caller deletes it below while the layer
  // keeps using its own output.
  EXPECT_NE(out[0], g.out->output);
  EXPECT_EQ(out[0]->shape, (std::vector<int64_t>{2, 10}));
  // predict resizes the net to the number of samples and runs them as one batch.
  EXPECT_EQ(net.batch_size, 2);
  EXPECT_EQ(g.d->mode, 0);
  delete out[0];
}

TEST(NetLoop, ForwardRefusesAWrongTensorCountAndAnUnbuiltNet) {
  Mnist g;
  Net net({g.in}, {g.out});
  // The message names run_snets because forward without arguments leaves the check to it.
  EXPECT_EQ(error_of([&] { net.forward(); }), "Kelto runtimeError: Net is not build (Net.run_snets)");
  build(net, host);
  auto x = samples({4, 784});
  EXPECT_EQ(error_of([&] { net.forward(std::vector<Tensor*>{x.get(), x.get()}); }),
            "Kelto runtimeError: size missmatch in list of tensors (Net.forward(vtensor))");
}

TEST(NetLoop, ParametersAreCheckedThenCopied) {
  Mnist g;
  // The parameter is attached by hand before the build, so exactly one of the three layers, at
  // index 1, has something to copy.
  g.d->params = {Tensor::zeros({784, 10}, 0)};
  g.d->grads = {Tensor::zeros({784, 10}, 0)};
  Net net({g.in}, {g.out});
  build(net, host);
  // Passes one list for a net of three layers. This message puts the given count first (1!=3),
  // while the next one puts the layer's own count first (1!=0).
  EXPECT_EQ(error_of([&] { net.set_parameters({{}}); }),
            "Kelto runtimeError: AssertionError: The number of layers in params does not match the number of "
            "layers in this network (1!=3) (Net::set_parameters)");
  EXPECT_EQ(error_of([&] { net.set_parameters({{}, {}, {}}); }),
            "Kelto runtimeError: AssertionError: The number of parameters in layer '1'(d) does not match the number "
            "of parameters in the given vector<Tensor*>. (1!=0) (Net::set_parameters)");
  std::unique_ptr<Tensor> w(Tensor::ones_with_dtypes({784, 10}, 0, kelto::kFloat32));
  net.set_parameters({{}, {w.get()}, {}});
  // Read back as float32 whatever element type the layer keeps.
  const auto first_as_float = [](Tensor* t, int64_t at) {
    std::unique_ptr<Tensor> f(t->toDtype(kelto::kFloat32, true));
    return static_cast<float*>(f->getRawData())[at];
  };
  // Index 7839 is the last of the 784 * 10 elements, so the copy reached the end of the tensor.
  EXPECT_EQ(first_as_float(g.d->params[0], 7839), 1.0f);

  // With false the lists hold the layers' own tensors, which the caller must not delete. With true
  // they hold copies that the caller owns, hence the delete at the end.
  const auto shallow = net.get_parameters(false);
  ASSERT_EQ(shallow.size(), 3u);
  EXPECT_TRUE(shallow[0].empty());
  EXPECT_EQ(shallow[1], (std::vector<Tensor*>{g.d->params[0]}));
  const auto deep = net.get_parameters(true);
  ASSERT_EQ(deep[1].size(), 1u);
  EXPECT_NE(deep[1][0], g.d->params[0]);
  EXPECT_EQ(first_as_float(deep[1][0], 0), 1.0f);
  delete deep[1][0];
}

TEST(NetLoop, ModeAndLearningRateReachEverySubNetwork) {
  Mnist g;
  Net net({g.in}, {g.out});
  build(net, host);
  net.setmode(0);
  EXPECT_EQ(g.d->mode, 0);
  net.setlr({0.5f});
  // The cast relies on the fixture building the net with an SGD optimizer. Only the first value is
  // passed, so the momentum has to stay as it was.
  EXPECT_FLOAT_EQ(static_cast<SGD*>(net.optimizer)->lr, 0.5f);
  EXPECT_FLOAT_EQ(static_cast<SGD*>(net.optimizer)->momentum, 0.9f);
}

namespace {

// Atomic because the sub-networks may run their entries on different threads at the same time.
std::atomic<int> entry_calls{0};
Net* seen[2] = {nullptr, nullptr};

// The slot points to a Net pointer, not to the net itself. Devices 1000 and 1001 map to entries 0
// and 1 of seen, so each call writes its own entry; any other device would index outside the
// array.
void* record_entry(void* slot) {
  Net* net = *static_cast<Net**>(slot);
  seen[net->dev - 1000] = net;
  ++entry_calls;
  return nullptr;
}

// Fails for the second device only, so one entry finishes normally while the other throws.
void* failing_entry(void* slot) {
  if ((*static_cast<Net**>(slot))->dev == 1001) throw std::runtime_error("second device failed");
  return nullptr;
}

}  // namespace

TEST(NetLoop, SubNetworksOnSeveralGpusRunOncePerStep) {
  if (!two_gpus()) GTEST_SKIP() << "needs two GPUs";
  Mnist g;
  Net net({g.in}, {g.out});
  build(net, two_gpu_service);
  ASSERT_EQ(net.snets.size(), 2u);
  // The counter is global to the file, so it has to be reset before it is compared.
  entry_calls = 0;
  net.run_snets(record_entry);
  EXPECT_EQ(entry_calls, 2);
  EXPECT_EQ(seen[0], net.snets[0]);
  EXPECT_EQ(seen[1], net.snets[1]);
  // An error on one device reaches the caller after the team joins.
  EXPECT_EQ(error_of([&] { net.run_snets(failing_entry); }), "second device failed");

  // One sample cannot be divided over two devices, so both update and compute_loss refuse it; 4
  // samples below can.
  net.batch_size = 1;
  EXPECT_EQ(error_of([&] { net.update(); }),
            "Kelto runtimeError: batch_size lower than computing service parallelism (update)");
  EXPECT_EQ(error_of([&] { net.compute_loss(); }),
            "Kelto runtimeError: batch_size lower than computing service parallelism (compute_loss)");
  net.batch_size = 4;
  net.batch_count = 1;
  net.update();  // a period of 0 never synchronises
}

TEST(NetLoop, BackwardCountsTheBatchAndWalksBackIntoTheSourceNet) {
  Mnist first_graph;
  Net first({first_graph.in}, {first_graph.out});
  build(first, host);
  // The input has the shape of the first net's output, {4, 10}, so that layer can feed the second
  // net directly.
  LInput* in = input("second_in", {4, 10});
  LInput* out = tail(in, "second_out");
  Net second({in}, {out});
  build(second, host);
  // Passing layers instead of tensors records them as sources, which is how backward later finds
  // its way into the first net.
  second.forward(std::vector<Layer*>{first_graph.out});
  EXPECT_EQ(second.source_layers, (std::vector<Layer*>{first_graph.out}));
  second.backward();
  EXPECT_EQ(second.batch_count, 1);
  EXPECT_EQ(first.batch_count, 1);
  // The sources are dropped after one backward pass, so another forward from layers is needed
  // before the link exists again.
  EXPECT_TRUE(second.source_layers.empty());
  ASSERT_NE(first_graph.out->delta, nullptr);
  EXPECT_EQ(first_graph.out->delta->shape, (std::vector<int64_t>{4, 10}));
}
