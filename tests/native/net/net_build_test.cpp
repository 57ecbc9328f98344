// Building a model graph: optimizer, losses and targets, the computing
// service, the split over GPUs, resizing and per-layer management.
#include <gtest/gtest.h>

#include <memory>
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

// Each call returns a new optimizer that the caller owns until a build takes it. Tests whose build
// is refused or ignored must therefore free it themselves.
Optimizer* sgd() { return kelto::sgd(0.01f, 0.9f, 0.0f, false); }

// The service has one thread and no GPU. Its memory line is swallowed by a stderr capture, and
// since gtest allows one such capture at a time, this must not be called while a test is already
// capturing stderr.
CompServ* host_service() {
  return quiet_service([] { return kelto::CS_CPU(1); });
}

// input -> dense -> an input node under it: every layer has an output, and
// the copies of the last one carry an output on their device.
struct Splittable {
  // Members are initialized in declaration order and each one reads the output shape of the one
  // before, so the order must stay. The shapes run {4, 3}, then {4, 2} for two units, then {4, 2}
  // again. The struct frees nothing; the net that takes the layers does.
  LInput* in = input("in", {4, 3});
  LDense* d = dense(in, 2, "d");
  LInput* out = tail(d, "out");
};

}  // namespace

TEST(NetBuild, HostNetIsItsOwnSubNetworkWithStaging) {
  Splittable g;
  Net net({g.in}, {g.out});
  EXPECT_EQ(build_net(net, host_service(), {kelto::getLoss("mse")}), "Building model\n");
  EXPECT_TRUE(net.built);
  EXPECT_FALSE(net.preset_params);
  EXPECT_EQ(net.dev, 0);
  // On the host the net lists itself as its only sub-network, so just slot 0 of the staging arrays
  // is filled and slot 1 stays empty.
  EXPECT_EQ(net.snets, (std::vector<Net*>{&net}));
  EXPECT_EQ(net.forward_order, (Layers{g.in, g.d, g.out}));
  EXPECT_EQ(net.backward_order, (Layers{g.out, g.d, g.in}));
  ASSERT_EQ(net.input_staging[0].size(), 1u);
  ASSERT_EQ(net.target_staging[0].size(), 1u);
  EXPECT_EQ(net.input_staging[0][0]->shape, (std::vector<int64_t>{4, 3}));
  // The target staging follows the output layer, four rows of two values, not the input's three
  // columns.
  EXPECT_EQ(net.target_staging[0][0]->shape, (std::vector<int64_t>{4, 2}));
  EXPECT_TRUE(net.input_staging[1].empty());
  ASSERT_NE(g.out->target, nullptr);
  EXPECT_EQ(g.out->target->shape, (std::vector<int64_t>{4, 2}));
  EXPECT_EQ(g.out->target->device, 0);
  EXPECT_EQ(g.out->softmax_output, 0);
}

TEST(NetBuild, SecondBuildOnlyChangesThePresetFlag) {
  Splittable g;
  Net net({g.in}, {g.out});
  // Passing initialize as false is what sets preset_params; the second build passes true and
  // clears it again.
  EXPECT_EQ(build_net(net, host_service(), {}, false), "Building model without initialization\n");
  EXPECT_TRUE(net.preset_params);
  Optimizer* unused = sgd();
  CompServ* unused_cs = host_service();
  // A built net takes neither object from this call, which is why both are deleted by hand below.
  net.build(unused, {}, unused_cs, true, true, true);
  EXPECT_FALSE(net.preset_params);
  EXPECT_EQ(net.snets.size(), 1u);
  delete unused;
  delete unused_cs;
}

TEST(NetBuild, SoftmaxLossMarksOnlyItsOutputLayer) {
  LInput* in = input("in", {2, 3});
  LInput* first = tail(in, "first");
  LInput* second = tail(in, "second");
  Net net({in}, {first, second});
  // Losses pair with output layers by position: "sce" goes to first and "mse" to second, so only
  // first gets the mark.
  build_net(net, host_service(), {kelto::getLoss("sce"), kelto::getLoss("mse")});
  EXPECT_EQ(first->softmax_output, 1);
  EXPECT_EQ(second->softmax_output, 0);
  EXPECT_EQ(net.losses.size(), 2u);
}

TEST(NetBuild, MoreLossesThanOutputsAreRefused) {
  Splittable g;
  Net net({g.in}, {g.out});
  Optimizer* opt = sgd();
  CompServ* cs = host_service();
  CountedLoss first, second;  // refused, so never the net's
  CaptureStdout();
  // Two losses meet a single output. The loss objects live on the stack, so the check has to come
  // before the net stores them, or its destructor would delete them.
  const std::string error = error_of([&] { net.build(opt, {&first, &second}, cs, true, true, true); });
  GetCapturedStdout();
  EXPECT_NE(error.find("output layers but 2 losses. (Net.build)"), std::string::npos) << error;
  EXPECT_TRUE(net.losses.empty());
  delete opt;
  delete cs;
}

TEST(NetBuild, LayersOnTwoDevicesAreRefused) {
  Splittable g;
  // Only the field is changed and the tensors stay on the host, so the mismatch can be tested
  // without a GPU.
  g.d->dev = 1000;
  Net net({g.in}, {g.out});
  // Refused before the net takes the optimizer or the service.
  std::unique_ptr<Optimizer> opt(sgd());
  std::unique_ptr<CompServ> cs(host_service());
  CaptureStdout();
  EXPECT_EQ(error_of([&] { net.build(opt.get(), {}, cs.get(), true, true, true); }),
            "Kelto runtimeError: Net with layers in different devices (Net.build)");
  GetCapturedStdout();
  // Null pointers here mean the unique_ptrs above are still the sole owners; otherwise both
  // objects would be deleted twice.
  EXPECT_EQ(net.optimizer, nullptr);
  EXPECT_EQ(net.compserv, nullptr);
}

struct ServiceCase {
  // A plain function pointer is enough because the lambdas in the cases capture nothing, and it is
  // the type quiet_service takes.
  CompServ* (*make)();
  const char* error;
};

class NetServiceErrors : public testing::TestWithParam<ServiceCase> {};

// The services themselves are created without error; it is the build that refuses them, through
// set_compserv.
TEST_P(NetServiceErrors, AreRefusedWithTheirLocation) {
  Splittable g;
  Net net({g.in}, {g.out});
  CompServ* cs = quiet_service(GetParam().make);
  EXPECT_EQ(error_of([&] { build_net(net, cs); }), std::string("Kelto runtimeError: ") + GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetServiceErrors,
    testing::Values(ServiceCase{[] { return kelto::CS_CPU(0); }, "Threads must be > 0 (Net.set_compserv)"},
                    ServiceCase{[] { return kelto::CS_COMPSS("cluster.cfg"); },
                                "Distributed version not yet implemented (Net.set_compserv)"}));

TEST(NetBuild, GpuListLongerThanTheDevicesIsRefused) {
  if (!two_gpus()) GTEST_SKIP() << "needs two GPUs";
  Splittable g;
  Net net({g.in}, {g.out});
  // Nine entries are more than the devices present on a machine with two to eight GPUs, which is
  // where this expectation holds.
  EXPECT_EQ(error_of([&] { build_net(net, quiet_service([] { return kelto::CS_GPU(std::vector<int>(9, 1)); })); }),
            "Kelto runtimeError: GPU list on ComputingService is larger than available devices (Net.set_compserv)");
}

TEST(NetBuild, HostServiceOnAGpuNetIsRefused) {
  Splittable g;
  // All three layers move together so that the check for mixed devices passes and the later
  // comparison with the host service is the one that fails.
  for (Layer* l : Layers{g.in, g.d, g.out}) l->dev = 1000;
  Net net({g.in}, {g.out});
  EXPECT_EQ(error_of([&] { build_net(net, host_service()); }),
            "Kelto runtimeError: Net and Layers device missmatch (Net.set_compserv)");
}

// The mask {0, 1} skips the first GPU, which separates the two numberings: the sub-network is
// number 0, while its device is 1000 + 1 = 1001.
TEST(NetBuild, GpuMaskSplitsIntoOneSubNetworkPerSelectedGpu) {
  if (!two_gpus()) GTEST_SKIP() << "needs two GPUs";
  CountedLoss::destroyed = 0;
  {
    // The inner scope destroys the net before the loss deletions are counted.
    Splittable g;
    Net net({g.in}, {g.out});
    build_net(net, quiet_service([] { return kelto::CS_GPU({0, 1}); }), {new CountedLoss()});
    EXPECT_EQ(net.gpu_indices, (std::vector<int>{1}));
    ASSERT_EQ(net.snets.size(), 1u);
    Net* snet = net.snets[0];
    EXPECT_EQ(snet->name, "snet_0");
    EXPECT_EQ(snet->dev, 1001);
    ASSERT_EQ(snet->layers.size(), 3u);
    // A copy is named "clone_", then the number of its sub-network, then the name of the main
    // layer, with no separator before the latter.
    const char* names[] = {"clone_0in", "clone_0d", "clone_0out"};
    Layer* mains[] = {g.in, g.d, g.out};
    for (size_t m = 0; m < 3; ++m) {
      Layer* copy = snet->layers[m];
      EXPECT_EQ(copy->name, names[m]);
      EXPECT_EQ(copy->dev, 1001);
      // The link goes both ways: the copy points to its main layer, and the main layer lists the
      // copy.
      EXPECT_EQ(copy->source_layer, mains[m]);
      EXPECT_EQ(mains[m]->copies, (Layers{copy}));
    }
    EXPECT_EQ(snet->losses, net.losses);
    ASSERT_NE(snet->optimizer, nullptr);
    // Unlike the losses, which are the same pointers, the optimizer is a separate object in each
    // net.
    EXPECT_NE(snet->optimizer, net.optimizer);
    ASSERT_EQ(net.input_staging[0].size(), 1u);
    // Staging stays on the host although the sub-network runs on a GPU. Its batch is 1 after the
    // build, not the four rows of the fixture.
    EXPECT_EQ(net.input_staging[0][0]->device, 0);
    EXPECT_EQ(net.input_staging[0][0]->shape, (std::vector<int64_t>{1, 3}));
  }
  // The sub-network shares the loss objects: they go once.
  EXPECT_EQ(CountedLoss::destroyed, 1);
}

TEST(NetBuild, GpuMaskWithoutSelectionIsRefused) {
  if (!two_gpus()) GTEST_SKIP() << "needs two GPUs";
  Splittable g;
  Net net({g.in}, {g.out});
  // The mask has a valid length but no entry is set, so this is a different refusal from the one
  // for a list that is too long.
  EXPECT_EQ(error_of([&] { build_net(net, quiet_service([] { return kelto::CS_GPU({0, 0}); })); }),
            "Kelto runtimeError: No gpu selected (Net.set_compserv)");
}

TEST(NetBuild, ResizeSharesTheBatchBetweenSubNetworks) {
  if (!two_gpus()) GTEST_SKIP() << "needs two GPUs";
  Splittable g;
  Net net({g.in}, {g.out});
  build_net(net, quiet_service([] { return kelto::CS_GPU({1, 1}); }));
  ASSERT_EQ(net.snets.size(), 2u);
  // The batch is divided as integers and the last sub-network takes the remainder: 3 / 2 gives 1
  // row to the first and 1 + 1 = 2 to the second. The staging tensors follow the sub-networks,
  // while the main layers hold all 3 rows.
  net.resize(3);
  EXPECT_TRUE(net.resized);
  EXPECT_EQ(net.batch_size, 3);
  EXPECT_EQ(net.snets[0]->batch_size, 1);
  EXPECT_EQ(net.snets[1]->batch_size, 2);
  EXPECT_EQ(g.in->output->shape[0], 3);
  EXPECT_EQ(net.input_staging[1][0]->shape, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(net.target_staging[1][0]->shape, (std::vector<int64_t>{2, 2}));

  CaptureStdout();
  // One row cannot be shared by two sub-networks. The call warns, and they keep the sizes 1 and 2
  // from the resize before.
  net.resize(1);
  EXPECT_EQ(GetCapturedStdout(), "=====> Warning: batch_size (1) lower than compserv resources (2)\n");
  EXPECT_EQ(net.snets[0]->batch_size, 1);
  EXPECT_EQ(net.snets[1]->batch_size, 2);
}

TEST(NetBuild, SplitRefusesMoreSubNetworksThanItHoldsSlotsFor) {
  Splittable g;
  Net net({g.in}, {g.out});
  // The index list is filled by hand and split is called without a build, so no GPU is needed. The
  // forward order has to be made first, as a build would otherwise do it.
  net.gpu_indices.assign(kMaxSubNets + 1, 0);
  net.fts();
  EXPECT_NE(error_of([&] { net.split(kMaxSubNets + 1, 1000); }).find("at most 1024 sub-networks"),
            std::string::npos);
  // No copy exists, so the limit is checked before any layer is cloned.
  EXPECT_TRUE(g.in->copies.empty());
}

TEST(NetBuild, MovingBetweenServicesReleasesTheOldSubNetworks) {
  if (!two_gpus()) GTEST_SKIP() << "needs two GPUs";
  Splittable g;
  Net net({g.in}, {g.out});
  build_net(net, quiet_service([] { return kelto::CS_GPU({1, 1}); }));
  ASSERT_EQ(g.in->copies.size(), 2u);
  CaptureStderr();
  // Going back to the host must drop both sub-networks together with everything that refers to
  // them: the copies listed in the main layers, the GPU indices and the second staging slot.
  net.toCPU(2);
  EXPECT_EQ(GetCapturedStderr(), "CS with full memory setup\n");
  EXPECT_EQ(net.snets, (std::vector<Net*>{&net}));
  EXPECT_TRUE(g.in->copies.empty());
  EXPECT_TRUE(net.gpu_indices.empty());
  EXPECT_EQ(net.compserv->local_threads, 2);
  EXPECT_TRUE(net.input_staging[1].empty());

  CaptureStderr();
  net.toGPU({1, 0}, 1, 2);
  EXPECT_EQ(GetCapturedStderr(), "CS with low memory setup\n");
  ASSERT_EQ(net.snets.size(), 1u);
  EXPECT_EQ(net.snets[0]->dev, 1000);
  // The new memory level reaches the main layers too, not just their copies.
  EXPECT_EQ(g.d->mem_level, 2);
}

TEST(NetBuild, TrainableFlagOnlyAfterBuildAndOnTheCopiesToo) {
  Splittable g;
  Net net({g.in}, {g.out});
  // The state of the net is checked before the name: "d" exists, yet the call is refused because
  // nothing has been built.
  EXPECT_EQ(error_of([&] { net.setTrainable("d", false); }),
            "Kelto runtimeError: Change Layers weights trainable flag should after Net::build( ) (Net::setTrainable)");
  build_net(net, host_service());
  net.setTrainable("d", false);
  EXPECT_FALSE(g.d->trainable);
  EXPECT_EQ(error_of([&] { net.setTrainable("zz", true); }),
            "Kelto runtimeError: this layer zz not in the Net! (Net::setTrainable)");
}

TEST(NetBuild, RemoveLayerBeforeBuildUnlinksIt) {
  Chain c;
  Net net({c.in}, {c.out});
  CaptureStdout();
  // An unknown name is skipped without error or output, so the captured text holds the line for b
  // alone.
  net.removeLayer("unknown");
  net.removeLayer("b");
  EXPECT_EQ(GetCapturedStdout(), "removing b\n");
  EXPECT_EQ(net.layers, (Layers{c.in, c.a, c.out}));
  // Both neighbours of b are unlinked but not joined to each other. The children list and
  // child_count have to change together, and out also loses its input tensor pointer.
  EXPECT_TRUE(c.a->children.empty());
  EXPECT_EQ(c.a->child_count, 0);
  EXPECT_TRUE(c.out->parents.empty());
  EXPECT_EQ(c.out->input, nullptr);

  CaptureStdout();
  // Removing an output layer must also take it out of output_layers, hence the extra warning.
  net.removeLayer("out");
  EXPECT_EQ(GetCapturedStdout(), "removing out\nWarning: output layer has been removed\n");
  EXPECT_TRUE(net.output_layers.empty());
}

TEST(NetBuild, RemoveLayerAfterBuildIsRefused) {
  Splittable g;
  Net net({g.in}, {g.out});
  build_net(net, host_service());
  EXPECT_EQ(error_of([&] { net.removeLayer("d"); }),
            "Kelto runtimeError: Only remove layers BEFORE Build (Net::removeLayer)");
}

TEST(NetBuild, GetAndInitializeLayerByName) {
  Splittable g;
  Net net({g.in}, {g.out});
  EXPECT_EQ(net.getLayer("d"), g.d);
  EXPECT_EQ(error_of([&] { net.getLayer("zz"); }), "Kelto runtimeError: Layer zz not found in model (getLayer)");
  CaptureStdout();
  // Unlike getLayer, which throws for an unknown name, initializeLayer passes over it silently.
  net.initializeLayer("zz");
  net.initializeLayer("d");
  EXPECT_EQ(GetCapturedStdout(), "Initialize d\n");
}

TEST(NetBuild, CollectTensorChecksEverySubNetworkHoldsACopy) {
  if (!two_gpus()) GTEST_SKIP() << "needs two GPUs";
  Splittable g;
  Net net({g.in}, {g.out});
  build_net(net, quiet_service([] { return kelto::CS_GPU({1, 1}); }));
  // This call succeeds because each of the two sub-networks holds a copy of d.
  collectTensor(g.d, "output", 0);
  Join stranger("stranger");
  // The layer is given the net's pointer by hand but is never added to its layers, so no
  // sub-network has a copy of it. The net does not own it either, so it can live on the stack.
  stranger.net = &net;
  CaptureStdout();
  EXPECT_EQ(error_of([&] { collectTensor(&stranger, "output", 0); }),
            "Kelto runtimeError: layer not found in subgrap (Net::collectTensor)");
  EXPECT_EQ(GetCapturedStdout(), "LAYER:stranger\n");

  // A host net moves nothing and checks nothing.
  Splittable h;
  Net host({h.in}, {h.out});
  build_net(host, host_service());
  stranger.net = &host;
  collectTensor(&stranger, "output", 0);
}
