// The native model API over small graphs of pass-through input layers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apis/kelto/model_api.h"
#include "hardware/gpu/gpu_runtime.h"
#include "layers/core/layer_core.h"
#include "losses/loss.h"
#include "net/compserv.h"
#include "net/net.h"
#include "net/netloss.h"
#include "optimizers/optim.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "support/test_support.h"

using test_support::error_of;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Returns a raw pointer that the caller must hand on: the graph helpers give it to a layer, and
// the batch test wraps it in a unique_ptr.
Tensor* host_tensor(const std::vector<int64_t>& shape, float value = 0.0f) {
  Tensor* t = Tensor::zeros_with_dtypes(shape, 0, kelto::kFloat32);
  t->fill_(value);
  return t;
}

// A pass-through node: an input layer linked under a parent copies the
// parent's output into its own.
LInput* node_under(Layer* parent, const std::string& name, const std::vector<int64_t>& shape) {
  // Both directions of the link are set by hand, child on the parent and parent on the child.
  auto* l = new LInput(host_tensor(shape), name, 0, 0);
  parent->addchild(l);
  l->addparent(parent);
  return l;
}

// A layer with two hand-made parameters, for the parameter copies.
class TwoParams : public LinLayer {
 public:
  TwoParams(const std::string& name, float value) : LinLayer(name, 0, 0) {
    // The lengths 2 and 3 differ, so a copy that mixed up the two positions would show in the
    // compared values.
    params = {host_tensor({2}, value), host_tensor({3}, value)};
    grads = {host_tensor({2}, value), host_tensor({3}, value)};
  }
};

std::vector<float> values(const Tensor* t) {
  // Reads the raw buffer as float, so the tensor must hold kFloat32 data, as host_tensor makes it.
  const auto* p = static_cast<const float*>(t->getRawData());
  return std::vector<float>(p, p + t->numel);
}

// in [5, 3] -> a -> out, and a second output branch when asked.
struct Graph {
  // Members are initialised in declaration order, and a and out use the node declared before them,
  // so the order of these lines matters.
  LInput* in = new LInput(host_tensor({5, 3}), "in", 0, 0);
  LInput* a = node_under(in, "a", {5, 3});
  LInput* out = node_under(a, "out", {5, 3});
  LInput* out2 = nullptr;

  explicit Graph(bool two_outputs = false) {
    if (two_outputs) out2 = node_under(a, "out2", {5, 3});
  }
  std::vector<Layer*> outputs() const {
    return out2 ? std::vector<Layer*>{out, out2} : std::vector<Layer*>{out};
  }
};

}  // namespace

TEST(ModelApi, BuildChecksLossAndMetricCountsBeforeTouchingTheNet) {
  Graph g(true);
  std::unique_ptr<Net> net(kelto::Model({g.in}, g.outputs()));
  // The graph has two outputs. One loss is refused first, then two losses with an empty metric
  // list, so each count is checked by itself. The null optimizer and service afterwards show that
  // the refused calls installed nothing.
  EXPECT_EQ(error_of([&] { kelto::build(net.get(), nullptr, {"mse"}, {"none", "none"}, nullptr, true); }),
            "Kelto runtimeError: Different number of losses and output layers. Use \"none\" (build)");
  EXPECT_EQ(error_of([&] { kelto::build(net.get(), nullptr, {"mse", "none"}, {}, nullptr, true); }),
            "Kelto runtimeError: Different number of metrics and output layers. Use \"none\" (build)");
  EXPECT_FALSE(net->built);
  EXPECT_EQ(net->optimizer, nullptr);
  EXPECT_EQ(net->compserv, nullptr);
}

TEST(ModelApi, BuildDefaultsToSgdAndAHostServiceOverEveryThread) {
  Graph g;
  std::unique_ptr<Net> net(kelto::Model({g.in}, g.outputs()));
  CaptureStdout();
  CaptureStderr();
  kelto::build(net.get(), nullptr, {"mse"}, {"none"}, nullptr, true);
  // Standard error is compared whole, so an extra warning fails the test, while standard output is
  // only searched for the line that matters.
  EXPECT_EQ(GetCapturedStderr(), "CS with full memory setup\n");
  EXPECT_NE(GetCapturedStdout().find("Building model\n"), std::string::npos);
  auto* sgd = dynamic_cast<SGD*>(net->optimizer);
  ASSERT_NE(sgd, nullptr);
  EXPECT_FLOAT_EQ(sgd->lr, 0.001f);
  EXPECT_FLOAT_EQ(sgd->momentum, 0.9f);
  EXPECT_FALSE(sgd->nesterov);
  ASSERT_NE(net->compserv, nullptr);
  EXPECT_EQ(net->compserv->local_threads, static_cast<int>(std::thread::hardware_concurrency()));
  EXPECT_EQ(net->compserv->lsb, 1);
  EXPECT_EQ(net->compserv->mem_level, 0);
  ASSERT_EQ(net->losses.size(), 1u);
  EXPECT_EQ(net->losses[0]->name, "mean_squared_error");
  // On the host the net serves as its own single sub-net; the GPU test below expects a separate
  // one named snet_0.
  EXPECT_EQ(net->snets, (std::vector<Net*>{net.get()}));
}

TEST(ModelApi, ToGpuResolvesTheLevelNameFirst) {
  Graph g;
  std::unique_ptr<Net> net(kelto::Model({g.in}, g.outputs()));
  // The net has not been built and the level name is unknown. The name error, together with a
  // service that is still null, shows that the name is resolved before anything is created, so
  // this test needs no GPU.
  EXPECT_EQ(error_of([&] { kelto::toGPU(net.get(), "MID"); }), "Kelto runtimeError: Error mem param (toGPU)");
  EXPECT_EQ(net->compserv, nullptr);
}

TEST(ModelApi, BatchStepsOverAllSamplesCountOnlyTraining) {
  Graph g;
  std::unique_ptr<Net> net(kelto::Model({g.in}, g.outputs()));
  CaptureStdout();
  CaptureStderr();
  kelto::build(net.get(), nullptr, {"mse"}, {"none"}, nullptr, true);
  GetCapturedStderr();
  std::unique_ptr<Tensor> x(host_tensor({5, 3}, 1.0f));
  std::unique_ptr<Tensor> y(host_tensor({5, 3}, 2.0f));
  // The counter is compared with its value before the step, so the test does not depend on where
  // counting starts after a build.
  const int before = net->batch_count;
  kelto::train_batch(net.get(), {x.get()}, {y.get()});
  EXPECT_EQ(net->batch_count, before + 1);
  kelto::eval_batch(net.get(), {x.get()}, {y.get()});
  EXPECT_EQ(net->batch_count, before + 1);
  GetCapturedStdout();
  // Empty input and target lists must raise an error; its text is left open.
  EXPECT_NE(error_of([&] { kelto::train_batch(net.get(), {}, {}); }), "<no error>");
}

TEST(ModelApi, RandomIndicesDrawFromTheRange) {
  const std::vector<int> four = kelto::random_indices(4, 10);
  ASSERT_EQ(four.size(), 4u);
  for (int i : four) {
    EXPECT_GE(i, 0);
    EXPECT_LT(i, 10);
  }
  // A count of zero or below gives an empty list instead of an error.
  EXPECT_TRUE(kelto::random_indices(0, 10).empty());
  EXPECT_TRUE(kelto::random_indices(-3, 10).empty());
  // No modulo by zero.
  EXPECT_NE(error_of([] { kelto::random_indices(2, 0); }), "<no error>");
}

TEST(ModelApi, GetOutFallsBackToTheLeavesInNetOrder) {
  Graph g(true);
  std::unique_ptr<Net> with_outputs(kelto::Model({g.in}, g.outputs()));
  EXPECT_EQ(kelto::getOut(with_outputs.get()), g.outputs());

  Graph h(true);
  std::unique_ptr<Net> without(kelto::Model({h.in}, {}));
  // With no outputs declared, the two childless layers are returned, out before out2, which is the
  // order in which Graph creates them.
  EXPECT_EQ(kelto::getOut(without.get()), (std::vector<Layer*>{h.out, h.out2}));

  Net empty;
  try {
    kelto::getOut(&empty);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // The message is compared whole and carries no runtimeError prefix, unlike the errors from
    // build and toGPU.
    EXPECT_STREQ(e.what(), "forward over net model without outputs");
  }
}

TEST(ModelApi, CopyParamOfEveryPositionPrintsOneLine) {
  TwoParams from("from", 3.0f);
  TwoParams to("to", 0.0f);
  CaptureStdout();
  // Position -1 stands for all positions and prints a single line, not one per parameter.
  kelto::copyParam(&from, &to, -1);
  EXPECT_EQ(GetCapturedStdout(), "copy all params from from to to\n");
  EXPECT_EQ(values(to.params[0]), (std::vector<float>{3.0f, 3.0f}));
  EXPECT_EQ(values(to.params[1]), (std::vector<float>{3.0f, 3.0f, 3.0f}));

  // The value 5 differs from the 3 copied before and from the 0 in to, so the source of each value
  // is visible. Position 1 must change while position 0 keeps its zeros, and position 2 is one
  // past the end.
  TwoParams other("other", 5.0f);
  kelto::copyGradient(&other, &to, 1);
  EXPECT_EQ(values(to.grads[1]), (std::vector<float>{5.0f, 5.0f, 5.0f}));
  EXPECT_EQ(values(to.grads[0]), (std::vector<float>{0.0f, 0.0f}));
  EXPECT_NE(error_of([&] { kelto::copyParam(&other, &to, 2); }).find("has no parameter at position 2"),
            std::string::npos);
}

TEST(ModelApi, DetachMarksTheLayers) {
  Graph g;
  // The call returns its own argument, which lets it be used inline while a graph is being put
  // together.
  EXPECT_EQ(kelto::detach(g.a), g.a);
  EXPECT_TRUE(g.a->detached);
  const std::vector<Layer*> both = kelto::detach(std::vector<Layer*>{g.in, g.out});
  EXPECT_TRUE(g.in->detached && g.out->detached);
  EXPECT_EQ(both.size(), 2u);
  std::unique_ptr<Net> net(kelto::Model({g.in}, g.outputs()));  // owns the layers from here
}

TEST(ModelApi, ExistOpensForReadingOnly) {
  CaptureStdout();
  EXPECT_FALSE(kelto::exist("/nonexistent/dir/file.bin"));
  EXPECT_EQ(GetCapturedStdout(), "");
  const std::string path = testing::TempDir() + "model_api_exist.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Nothing is written before closing, so an empty file must count as existing.
  std::fclose(f);
  EXPECT_TRUE(kelto::exist(path));
  std::remove(path.c_str());
}

TEST(ModelApi, LossGraphsRunTheirBackwardStepAndComputeOne) {
  Graph g;
  std::unique_ptr<Net> net(kelto::Model({g.in}, g.outputs()));
  CaptureStdout();
  auto* loss = new NetLoss([](Layer* in) { return in; }, g.out, "identity");
  // Declared after net, so it is destroyed first, while the layer it was built on still exists.
  std::unique_ptr<NetLoss> owned(loss);
  EXPECT_NE(GetCapturedStdout().find("Loss graph:identity\n"), std::string::npos);
  EXPECT_NO_THROW(kelto::optimize(loss));
  // The same loss listed twice must be accepted.
  EXPECT_NO_THROW(kelto::optimize(std::vector<NetLoss*>{loss, loss}));
  EXPECT_FLOAT_EQ(kelto::compute_loss(loss), 1.0f);
  EXPECT_FLOAT_EQ(kelto::compute_metric(loss), 1.0f);
}

TEST(ModelApi, ToGpuWithALevelNameSelectsGpuZero) {
  if (gpu_devices() < 1) GTEST_SKIP() << "needs a GPU";
  Graph g;
  std::unique_ptr<Net> net(kelto::Model({g.in}, g.outputs()));
  CaptureStdout();
  CaptureStderr();
  kelto::build(net.get(), nullptr, {"mse"}, {"none"}, nullptr, true);
  kelto::toGPU(net.get(), "mid_mem");
  // The first line comes from build and the second from toGPU, which shows that moving to the GPU
  // sets up a new service after the host one.
  EXPECT_EQ(GetCapturedStderr(), "CS with full memory setup\nCS with mid memory setup\n");
  GetCapturedStdout();
  ASSERT_NE(net->compserv, nullptr);
  EXPECT_EQ(net->compserv->local_gpus, (std::vector<int>{1}));
  EXPECT_EQ(net->compserv->lsb, 1);
  // The name mid_mem maps to level 1, against level 0 for the default service of a host build.
  EXPECT_EQ(net->mem_level, 1);
  ASSERT_EQ(net->snets.size(), 1u);
  EXPECT_EQ(net->snets[0]->name, "snet_0");
  EXPECT_EQ(net->snets[0]->layers[0]->dev, 1000);
}
