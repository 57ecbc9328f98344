// A loss defined over layers: its graph inputs, its small net and the
// release of a partly built loss graph.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "net/net.h"
#include "net/netloss.h"
#include "net_fixtures.h"
#include "support/test_support.h"

using namespace net_fixtures;
using test_support::error_of;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The model layers a loss is defined over; the test owns them.
struct Model {
  // Each test declares its Model before the loss, so these layers are destroyed after the loss
  // that points to them.
  std::unique_ptr<LInput> scores{input("scores", {8, 10})};
  std::unique_ptr<LInput> labels{input("labels", {8, 1})};
};

}  // namespace

TEST(NetLoss, GraphInputsAreShapedLikeTheModelLayers) {
  Model m;
  Layers seen;
  CaptureStdout();
  NetLoss loss(
      [&seen](Layers in) {
        // Keeps the layers handed to the function, so they can be compared with the loss's own
        // graph inputs below.
        seen = in;
        return new Join("joined", in);
      },
      Layers{m.scores.get(), m.labels.get()}, "pair");
  // The constructor itself prints the title and the summary, so the capture has to surround the
  // construction.
  const std::string out = GetCapturedStdout();
  ASSERT_EQ(loss.graph_inputs.size(), 2u);
  EXPECT_EQ(seen, loss.graph_inputs);
  EXPECT_EQ(loss.graph_inputs[0]->name, "graph_input0");
  EXPECT_EQ(loss.graph_inputs[1]->name, "graph_input1");
  EXPECT_EQ(loss.graph_inputs[0]->output->shape, (std::vector<int64_t>{8, 10}));
  EXPECT_EQ(loss.graph_inputs[1]->output->shape, (std::vector<int64_t>{8, 1}));
  EXPECT_EQ(loss.graph_inputs[0]->output->device, 0);
  EXPECT_EQ(loss.graph_inputs[0]->dev, 0);
  EXPECT_EQ(loss.graph->output_layers, (Layers{loss.output}));
  // Two graph inputs and the joined layer; the model's own layers are not part of the small net.
  EXPECT_EQ(loss.graph->layers.size(), 3u);
  EXPECT_EQ(out, "Loss graph:pair\n" + loss.graph->summary());
  EXPECT_NE(out.find("Params: 0\n"), std::string::npos);
  // The loss keeps the model layers in inputs, separate from the graph inputs that stand for them
  // inside the graph.
  EXPECT_EQ(loss.inputs, (Layers{m.scores.get(), m.labels.get()}));
  EXPECT_FLOAT_EQ(loss.compute(), 1.0f);
}

// The form for one layer names its input without an index. Since the function returns that input,
// the same layer is both input and output and must be listed once.
TEST(NetLoss, OneLayerFormReturningItsInputIsAOneLayerGraph) {
  Model m;
  CaptureStdout();
  NetLoss loss([](Layer* in) { return in; }, m.scores.get(), "identity");
  GetCapturedStdout();
  ASSERT_EQ(loss.graph_inputs.size(), 1u);
  EXPECT_EQ(loss.graph_inputs[0]->name, "graph_input");
  EXPECT_EQ(loss.output, loss.graph_inputs[0]);
  EXPECT_EQ(loss.graph->layers, (Layers{loss.output}));
}

TEST(NetLoss, DestroyingTheLossDestroysItsGraphLayers) {
  Model m;
  Join::destroyed = 0;
  CaptureStdout();
  {
    // The inner scope ends the loss before the counter is read.
    NetLoss loss([](Layer* in) { return new Join("j", {in}); }, m.scores.get(), "once");
  }
  GetCapturedStdout();
  EXPECT_EQ(Join::destroyed, 1);
}

TEST(NetLoss, FailingFunctionReleasesWhatItBuilt) {
  Model m;
  Join::destroyed = 0;
  EXPECT_EQ(error_of([&] {
              NetLoss loss(
                  [](Layer* in) -> Layer* {
                    // The layer is neither returned nor stored by the function, so it can be found
                    // only through its link to the graph input. The count of 1 shows that it is
                    // released all the same.
                    new Join("orphan", {in});
                    throw std::runtime_error("no loss today");
                  },
                  m.scores.get(), "broken");
            }),
            "no loss today");
  EXPECT_EQ(Join::destroyed, 1);
}

TEST(NetLoss, CycleInTheLossGraphIsRefusedAndReleased) {
  Model m;
  Join::destroyed = 0;
  EXPECT_EQ(error_of([&] {
              NetLoss loss(
                  [](Layer* in) -> Layer* {
                    auto* a = new Join("a", {in});
                    auto* b = new Join("b", {a});
                    // Closes the cycle a -> b -> a. The release must then visit each layer once,
                    // without following the links forever; the expected count is exactly 2.
                    a->link(b);
                    return b;
                  },
                  m.scores.get(), "loop");
            }),
            "Kelto runtimeError: error recurrent net (Net.fts)");
  EXPECT_EQ(Join::destroyed, 2);
}

// Without an output tensor there is no shape to give the graph input. The layer lives on the
// stack, so the refusal must not try to delete it.
TEST(NetLoss, ModelLayerWithoutOutputIsRefused) {
  Join bare("bare");
  EXPECT_NE(error_of([&] { NetLoss loss([](Layer* in) { return in; }, &bare, "bare"); }).find("output tensor"),
            std::string::npos);
}
