// The model graph: construction, walks, topological orders, ownership,
// summary and log files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "apis/kelto/service_factories.h"
#include "net/net.h"
#include "net_fixtures.h"
#include "optimizers/optim.h"
#include "support/test_support.h"

using namespace net_fixtures;
using test_support::error_of;

namespace {

// A plain function, so that its address can be passed to quiet_service.
CompServ* host() { return kelto::CS_CPU(1); }

}  // namespace

TEST(NetGraph, ChainHasItsLayersInOrderAndHoldsOneReferenceEach) {
  Chain c;
  Net net({c.in}, {c.out});
  EXPECT_EQ(net.layers, (Layers{c.in, c.a, c.b, c.out}));
  // The constructor collects and sorts the layers but leaves both orders empty; they are filled by
  // fts and bts, which a build or the test has to call.
  EXPECT_TRUE(net.forward_order.empty());
  for (Layer* l : net.layers) {
    EXPECT_EQ(l->reference_counter, 1);
    EXPECT_EQ(l->net, &net);
  }
  EXPECT_EQ(net.loss_totals.size(), 1u);
  EXPECT_EQ(net.metric_totals.size(), 1u);
  // A single output gives two result slots, both starting at zero.
  EXPECT_EQ(net.batch_results, (std::vector<float>{0.0f, 0.0f}));
  net.fts();
  net.bts();
  EXPECT_EQ(net.forward_order, (Layers{c.in, c.a, c.b, c.out}));
  EXPECT_EQ(net.backward_order, (Layers{c.out, c.b, c.a, c.in}));
}

TEST(NetGraph, DiamondTieFollowsThePositionInLayers) {
  Diamond d;
  Net net({d.in}, {d.out});
  net.fts();
  EXPECT_EQ(net.forward_order, (Layers{d.in, d.a, d.b, d.out}));
  net.bts();
  // This is not the forward order reversed: a and b are both ready once out is placed, and the tie
  // again goes to the one that comes first in layers.
  EXPECT_EQ(net.backward_order, (Layers{d.out, d.a, d.b, d.in}));
  // Both orders append without clearing.
  net.fts();
  EXPECT_EQ(net.forward_order.size(), 8u);
}

TEST(NetGraph, DiamondWithChildrenSwappedVisitsTheSecondChildFirst) {
  Diamond d;
  // The swap has to come before the net is made, because the constructor walks the children lists
  // to build layers.
  std::swap(d.in->children[0], d.in->children[1]);
  Net net({d.in}, {d.out});
  EXPECT_EQ(net.layers, (Layers{d.in, d.b, d.a, d.out}));
}

// No path leads from in to side; it is found only as a parent of out. It must still be in the net,
// since out cannot run before it, and for that reason it is placed ahead of out.
TEST(NetGraph, LayerReachedOnlyBackwardIsPartOfTheGraph) {
  LInput* in = input("in", {2, 4});
  LDense* a = dense(in, 3, "a");
  LInput* side = input("side", {2, 3});
  auto* out = new Join("out", {a, side});
  Net net({in}, {out});
  EXPECT_EQ(net.inNet(side), 1);
  EXPECT_EQ(net.inNetForward(side), 0);
  EXPECT_EQ(net.inNetBackward(side), 1);
  // Appended after the walked layers, then placed by the forward order.
  EXPECT_EQ(net.layers, (Layers{in, a, side, out}));
}

TEST(NetGraph, InputThatIsAlsoOutputIsNotWalkedFurther) {
  Chain c;
  // The walk stops at an output layer, so a, b and out are never reached.
  Net net({c.in}, {c.in});
  EXPECT_EQ(net.walked, (Layers{c.in}));
  EXPECT_EQ(net.layers, (Layers{c.in}));
  // The rest of the chain is not the net's: it is freed here.
  c.in->children.clear();
  c.in->child_count = 0;
  delete c.out;
  delete c.b;
  delete c.a;
}

TEST(NetGraph, CycleIsRefusedAndTheLayersStayTheCallers) {
  Join::destroyed = 0;
  std::unique_ptr<LInput> in(input("in", {2, 4}));
  auto a = std::make_unique<Join>("a", Layers{in.get()});
  auto b = std::make_unique<Join>("b", Layers{a.get()});
  // The extra link makes a a child of b as well as its parent, so neither can be placed before the
  // other.
  a->link(b.get());
  EXPECT_EQ(error_of([&] { Net net({in.get()}, {b.get()}); }), "Kelto runtimeError: error recurrent net (Net.fts)");
  // A constructor that throws runs no destructor, so the net must leave no trace in the layers.
  // The unique_ptrs free them afterwards, which would be a second delete if the net had done so.
  for (Layer* l : Layers{in.get(), a.get(), b.get()}) {
    EXPECT_EQ(l->reference_counter, 0);
    EXPECT_EQ(l->net, nullptr);
  }
  EXPECT_EQ(Join::destroyed, 0);
}

TEST(NetGraph, BackwardOrderRefusesACycleToo) {
  Chain c;
  Net net({c.in}, {c.out});
  // A child link back to the input closes a loop for the backward order.
  c.out->children.push_back(c.in);
  c.out->child_count = 1;
  EXPECT_EQ(error_of([&] { net.bts(); }), "Kelto runtimeError: error recurrent net in (Net.bts)");
  // The false link is removed before the net and its layers are destroyed.
  c.out->children.clear();
  c.out->child_count = 0;
}

TEST(NetGraph, NullLayerIsRefused) {
  EXPECT_NE(error_of([] { Net net({nullptr}, {}); }).find("got a null layer"), std::string::npos);
}

TEST(NetGraph, DestroyingOneOfTwoNetsKeepsTheSharedLayers) {
  Join::destroyed = 0;
  LInput* in = input("in", {2, 4});
  auto* a = new Join("a", {in});
  auto* out = new Join("out", {a});
  auto first = std::make_unique<Net>(Layers{in}, Layers{out});
  // The second net ends at a, so it shares in and a with the first but never holds out. That gives
  // a two references and out one.
  auto second = std::make_unique<Net>(Layers{in}, Layers{a});
  EXPECT_EQ(a->reference_counter, 2);
  EXPECT_EQ(out->reference_counter, 1);
  // Destroying a net lowers the count of each of its layers and deletes those that reach zero.
  // Here that is out; a drops to 1 and goes with the second net.
  first.reset();
  EXPECT_EQ(Join::destroyed, 1);  // only `out`
  EXPECT_EQ(a->reference_counter, 1);
  second.reset();
  EXPECT_EQ(Join::destroyed, 2);
}

TEST(NetGraph, BuiltNetReleasesLayersLossesOnce) {
  Join::destroyed = 0;
  CountedLoss::destroyed = 0;
  LInput* in = input("in", {2, 4});
  auto* mid = new Join("mid", {in});
  // A Join makes no output of its own, and tail reads the shape of its parent's output, so the
  // tensor must be set before the next line.
  mid->output = Tensor::zeros({2, 4}, 0);
  LInput* out = tail(mid, "out");
  {
    Net net({in}, {out});
    build_net(net, quiet_service(host), {new CountedLoss()});
    // The net is in its own list of sub-networks, so its destructor must not release the same
    // layers and losses a second time through that list.
    EXPECT_EQ(net.snets, (std::vector<Net*>{&net}));
  }
  EXPECT_EQ(Join::destroyed, 1);
  EXPECT_EQ(CountedLoss::destroyed, 1);
}

// Before a build the summary prints just the frame, the default name "model" and a total of zero.
TEST(NetGraph, SummaryOfAnUnbuiltNetHasNoLayerLines) {
  Chain c;
  Net net({c.in}, {c.out});
  const std::string dashes(79, '-');
  EXPECT_EQ(net.summary(), dashes + "\nmodel\n" + dashes + "\n" + dashes + "\nParams: 0\n");
}

TEST(NetGraph, SummaryOfABuiltNetListsEveryLayer) {
  LInput* in = input("input", {5, 784});
  LDense* d = dense(in, 10, "d");
  // The dense fixture creates no parameters, so they are added here: 784 * 10 weights and 10 more
  // values give the 7850 in the expected text. Gradients are not counted.
  d->params.push_back(Tensor::zeros({784, 10}, 0));
  d->params.push_back(Tensor::zeros({10}, 0));
  d->grads.push_back(Tensor::zeros({784, 10}, 0));
  d->grads.push_back(Tensor::zeros({10}, 0));
  Net net({in}, {d});
  net.name = "mnist";
  build_net(net, quiet_service(host));
  const std::string dashes(79, '-');
  // The text must not be longer than the width, because the subtraction is unsigned and would wrap
  // around.
  auto pad = [](std::string text, size_t width) { return text.append(width - text.size(), ' '); };
  const std::string in_text = pad("(( 784 ) )", 20), out_text = pad("(( 10 ) )", 20);
  // Shapes are printed without the batch of 5, and the name d is padded to the five characters of
  // "input".
  const std::string expected = dashes + "\nmnist\n" + dashes + "\n" +                                   //
                               "input|  " + in_text + "=>   " + in_text + pad("0", 10) + "\n" +       //
                               "d    |  " + in_text + "=>   " + out_text + pad("7850", 10) + "\n" +   //
                               dashes + "\nParams: 7850\n";
  EXPECT_EQ(net.summary(), expected);
}

TEST(NetGraph, LogFilesAreCreatedOrRefused) {
  Net net;
  // The directory does not exist, so the first file already fails and the train log stays closed.
  // The same net can then be given a valid prefix.
  EXPECT_EQ(error_of([&] { net.setlogfile("/nonexistent-dir/run"); }),
            "Kelto runtimeError: error creating tr log file (Net.setlogfile)");
  EXPECT_FALSE(net.train_log.open);
  const std::string prefix = testing::TempDir() + "net_graph_log";
  net.setlogfile(prefix);
  EXPECT_TRUE(net.train_log.open);
  EXPECT_TRUE(net.test_log.open);
  EXPECT_TRUE(std::ifstream(prefix + "_tr.log").good());
  EXPECT_TRUE(std::ifstream(prefix + "_ts.log").good());
  std::remove((prefix + "_tr.log").c_str());
  std::remove((prefix + "_ts.log").c_str());
}

struct MembershipCase {
  int probe;  // index into the fixture layers
  bool by_origin;
  int found;
  // A value of -7 means that the position passed in was left untouched.
  int position;
};

class NetMembership : public testing::TestWithParam<MembershipCase> {};

TEST_P(NetMembership, FirstMatchOrUnchangedPosition) {
  const MembershipCase& c = GetParam();
  Join x("x"), y("y"), copy_of_y("cy");
  copy_of_y.source_layer = &y;
  // x is there twice, at 0 and 3, to show that the first match wins. y stands at 2 and its copy at
  // 1, so a search for y gives 2 by identity and 1 by origin. Nothing in the list has x as its
  // source, so that search finds nothing.
  std::vector<Layer*> v{&x, &copy_of_y, &y, &x};
  Layer* probes[] = {&x, &y, &copy_of_y};
  int i = -7;
  const int found = c.by_origin ? isInorig(probes[c.probe], v, i) : isIn(probes[c.probe], v, i);
  EXPECT_EQ(found, c.found);
  EXPECT_EQ(i, c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetMembership,
                         testing::Values(MembershipCase{0, false, 1, 0}, MembershipCase{1, false, 1, 2},
                                         MembershipCase{2, false, 1, 1}, MembershipCase{1, true, 1, 1},
                                         MembershipCase{0, true, 0, -7}));
