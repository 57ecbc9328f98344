// GPU sums that many threads feed (batch-normalisation statistics and their
// gradient sums, the max-pooling gradient of overlapping windows, the NLL
// loss over many positions, the dense and convolution bias gradients, the
// embedding and gather gradients of repeated indices) add in a
// fixed order: the same bytes for every team size of the emulated GPU, whose
// blocks are spread over the team, and the host's bytes where the host adds
// in the same order.
#if !defined(KELTO_GPU_OFF)
#include <omp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_pool2D.h"
#include "support/gpu_test_support.h"
#include "hardware/gpu/gpu_nn_lookup.h"
#include "support/nn_test_util.h"
#include "tensor/dtypes.h"
#include "tensor/nn/tensor_bn.h"
#include "tensor/nn/tensor_conv.h"
#include "tensor/nn/tensor_losses.h"
#include "tensor/nn/tensor_pool.h"
#include "tensor/tensor_utils_core.h"
#include "tensor/tensor_utils_linalg.h"

namespace {

using nn_test::make;
using nn_test::random_values;
using nn_test::TensorPtr;

TensorPtr on_host(Tensor* t) { return TensorPtr(t->isCPU() ? t->clone() : t->CPU()); }

bool same_bytes(Tensor* a, Tensor* b) {
  TensorPtr ha = on_host(a), hb = on_host(b);
  const size_t bytes = static_cast<size_t>(ha->numel) * kelto::dtype_size(ha->dtype);
  return ha->numel == hb->numel && std::memcmp(ha->getRawData(), hb->getRawData(), bytes) == 0;
}

class GpuReductionOrder : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
  void TearDown() override { omp_set_num_threads(saved_); }
  const int saved_ = omp_get_max_threads();
};

struct BatchNormRun {
  TensorPtr y, rm, rv, mean, std, dx, dg, db;
};

// A training step on float32 [3, 2, 200, 200] data: each channel's 40,000
// positions span many launch blocks, so an order that followed the scheduling
// would show in the last bits.
BatchNormRun batch_norm_step(int64_t device) {
  const std::vector<int64_t> shape{3, 2, 200, 200};
  const size_t n = 3 * 2 * 200 * 200;
  auto place = [&](TensorPtr host) { return TensorPtr(host->GPU(device)); };
  auto zeros = [&](const std::vector<int64_t>& s) { return TensorPtr(Tensor::zeros_with_dtypes(s, device, 6)); };
  TensorPtr x = place(make(shape, kelto::kFloat32, random_values(n, 41, 5, 9)));
  TensorPtr dy = place(make(shape, kelto::kFloat32, random_values(n, 42)));
  TensorPtr gamma = place(make({2}, kelto::kFloat32, {0.5, -2}));
  TensorPtr beta = place(make({2}, kelto::kFloat32, {0.25, 1}));
  TensorPtr xhat = zeros(shape), a = zeros({2}), b = zeros({2});
  BatchNormRun r{zeros(shape), zeros({2}), place(make({2}, kelto::kFloat32, {1, 1})), zeros({2}), zeros({2}),
                 zeros(shape), zeros({2}), zeros({2})};
  tensorNN::batch_norm_forward_templates(x.get(), r.y.get(), xhat.get(), r.rm.get(), r.rv.get(), gamma.get(),
                                         beta.get(), r.mean.get(), r.std.get(), true, 1e-5f, 0.9f);
  tensorNN::batch_norm_backward_templates(dy.get(), xhat.get(), r.dx.get(), r.dg.get(), r.db.get(), gamma.get(),
                                          r.std.get(), a.get(), b.get());
  return r;
}

TEST_F(GpuReductionOrder, BatchNormStatisticsAndGradientsKeepTheirBytesForEveryTeamSize) {
  omp_set_num_threads(1);
  const BatchNormRun serial = batch_norm_step(1000);
  for (int threads : {2, 4}) {
    omp_set_num_threads(threads);
    const BatchNormRun team = batch_norm_step(1000);
    for (auto [want, got] : {std::pair<Tensor*, Tensor*>{serial.mean.get(), team.mean.get()},
                             {serial.std.get(), team.std.get()},
                             {serial.rm.get(), team.rm.get()},
                             {serial.rv.get(), team.rv.get()},
                             {serial.y.get(), team.y.get()},
                             {serial.dx.get(), team.dx.get()},
                             {serial.dg.get(), team.dg.get()},
                             {serial.db.get(), team.db.get()}}) {
      EXPECT_TRUE(same_bytes(want, got)) << threads << " threads";
    }
  }
  // The statistics are the batch's: mean 7 and std sqrt(16/12) of U(5, 9).
  const std::vector<double> mean = nn_test::values(on_host(serial.mean.get()).get());
  for (double m : mean) EXPECT_NEAR(m, 7.0, 0.02);
}

// Max pooling with 3x3 windows at stride 1: every input position is the
// maximum of up to nine windows, whose gradients add in window order.
std::pair<TensorPtr, TensorPtr> max_pool_step(int64_t device) {
  const std::vector<int64_t> shape{4, 8, 40, 40};
  const size_t n = 4 * 8 * 40 * 40;
  TensorPtr x = make(shape, kelto::kFloat32, random_values(n, 51));
  if (device != 0) x = TensorPtr(x->GPU(device));
  PoolDescriptor d({3, 3}, {1, 1}, std::vector<int>{1, 1}, 0);
  d.with_indices = true;
  d.build_dynamic_templates(x.get());
  TensorPtr y(d.output);
  tensorNN::max_pooling2d_forward_templates(&d);
  TensorPtr dy = make(y->shape, kelto::kFloat32, random_values(static_cast<size_t>(y->numel), 52, 0.1, 1000));
  if (device != 0) dy = TensorPtr(dy->GPU(device));
  TensorPtr dx(Tensor::zeros_with_dtypes(shape, device, kelto::kFloat32));
  d.output_grad = dy.get();
  d.input_grad = dx.get();
  tensorNN::max_pooling2d_backward_templates(&d, d.argmax_cols, d.argmax_rows);
  return {std::move(y), std::move(dx)};
}

TEST_F(GpuReductionOrder, MaxPoolingGradientOfOverlappingWindowsHasTheHostsBytes) {
  const auto host = max_pool_step(0);
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    const auto gpu = max_pool_step(1001);
    EXPECT_TRUE(same_bytes(host.first.get(), gpu.first.get())) << threads << " threads";
    EXPECT_TRUE(same_bytes(host.second.get(), gpu.second.get())) << threads << " threads";
  }
}

// The NLL loss of [2, 5, 300, 300] float32 scores, added position by position
// in the host's order.
TEST_F(GpuReductionOrder, NllLossOverManyPositionsHasTheHostsBytesForEveryTeamSize) {
  const size_t positions = 2 * 300 * 300;
  TensorPtr host_scores = make({2, 5, 300, 300}, kelto::kFloat32, random_values(positions * 5, 62, -9, 0));
  TensorPtr host_target = make({2, 300, 300}, kelto::kInt64, random_values(positions, 61, 0, 4.99));
  TensorPtr scores(host_scores->GPU(1000)), target(host_target->GPU(1000));
  auto loss = [&] { return TensorPtr(tensorNN::nll_loss_nd_forward_templates(target.get(), scores.get())); };
  const TensorPtr want(tensorNN::nll_loss_nd_forward_templates(host_target.get(), host_scores.get()));
  for (int threads : {1, 2, 4}) {
    omp_set_num_threads(threads);
    EXPECT_TRUE(same_bytes(want.get(), loss().get())) << threads << " threads";
  }
  EXPECT_NEAR(nn_test::values(want.get())[0], 4.5, 0.05);
}

// The dense layer's bias gradient: a [5000, 300] float32 matrix summed along
// either axis onto what the output already holds.
TEST_F(GpuReductionOrder, MatrixAxisSumsOntoTheOutputHaveTheHostsBytes) {
  TensorPtr a = make({5000, 300}, kelto::kFloat32, random_values(5000 * 300, 71, -1, 1000));
  TensorPtr ga(a->GPU(1001));
  for (int axis : {0, 1}) {
    const int64_t n = axis == 0 ? 300 : 5000;
    TensorPtr want = make({n}, kelto::kFloat32, random_values(static_cast<size_t>(n), 72));
    TensorPtr start(want->GPU(1001));
    kelto::reduce_sum2D_templates(a.get(), want.get(), axis, 1);
    for (int threads : {1, 4}) {
      omp_set_num_threads(threads);
      TensorPtr got(start->clone());
      kelto::reduce_sum2D_templates(ga.get(), got.get(), axis, 1);
      EXPECT_TRUE(same_bytes(want.get(), got.get())) << "axis " << axis << ", " << threads << " threads";
    }
  }
}

TensorPtr conv_bias_grad(int64_t device, const std::vector<double>& dy_values) {
  TensorPtr x = make({6, 2, 30, 30}, kelto::kFloat32, random_values(6 * 2 * 30 * 30, 81));
  TensorPtr w = make({3, 2, 3, 3}, kelto::kFloat32, random_values(3 * 2 * 3 * 3, 82));
  TensorPtr b = make({3}, kelto::kFloat32, {0, 0, 0});
  if (device != 0) {
    x = TensorPtr(x->GPU(device));
    w = TensorPtr(w->GPU(device));
    b = TensorPtr(b->GPU(device));
  }
  ConvolDescriptor d(3, {3, 3}, {1, 1}, "custom", {1, 1}, 1, {1, 1}, true, 0);
  d.build_dynamic_templates(w.get(), b.get(), x.get());
  TensorPtr y(d.output);
  TensorPtr dy = make(y->shape, kelto::kFloat32, dy_values);
  if (device != 0) dy = TensorPtr(dy->GPU(device));
  TensorPtr db = make({3}, kelto::kFloat32, {0.5, -0.25, 3});
  if (device != 0) db = TensorPtr(db->GPU(device));
  d.output_grad = dy.get();
  d.bias_grad = db.get();
  tensorNN::Conv2D_bias_grad_templates(&d);
  return db;
}

TEST_F(GpuReductionOrder, ConvolutionBiasGradientHasTheHostsBytes) {
  const std::vector<double> dy = random_values(6 * 3 * 30 * 30, 83, -1, 1000);
  const TensorPtr host = conv_bias_grad(0, dy);
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    EXPECT_TRUE(same_bytes(host.get(), conv_bias_grad(1000, dy).get())) << threads << " threads";
  }
}

// 20,000 looked-up rows naming 50 table entries: each entry adds 400 rows.
TEST_F(GpuReductionOrder, EmbeddingGradientOfRepeatedIndicesHasTheHostsBytes) {
  const int64_t K = 20000, D = 40, V = 50;
  std::vector<int64_t> ids(K);
  std::vector<double> id_values(K);
  for (int64_t k = 0; k < K; ++k) id_values[k] = static_cast<double>(ids[k] = (k * 17) % V);
  TensorPtr g = make({K, D}, kelto::kFloat32, random_values(static_cast<size_t>(K * D), 91, -1, 1000));
  TensorPtr want(Tensor::zeros_with_dtypes({V, D}, 0, kelto::kFloat32));
  kelto::select_index_grad(g.get(), want.get(), ids, 0, static_cast<int>(K), 1, false);
  TensorPtr gg(g->GPU(1000));
  TensorPtr gi(make({K}, kelto::kInt64, id_values)->GPU(1000));
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    TensorPtr got(Tensor::zeros_with_dtypes({V, D}, 1000, kelto::kFloat32));
    gpu_lookup_grad_templates(gg.get(), gi.get(), got.get());
    EXPECT_TRUE(same_bytes(want.get(), got.get())) << threads << " threads";
  }
}

// A gather along axis 1 of [6, 50, 3] with a [6, 4000, 3] index naming the
// first 40 positions: each of those receives about 100 gradients.
TEST_F(GpuReductionOrder, GatherGradientOfRepeatedIndicesHasTheHostsBytes) {
  const size_t n = 6 * 4000 * 3;
  std::vector<double> ids = random_values(n, 95, 0, 40);
  for (double& id : ids) id = static_cast<int>(id);
  TensorPtr input_grad(Tensor::zeros_with_dtypes({6, 50, 3}, 0, kelto::kFloat32));
  TensorPtr index = make({6, 4000, 3}, kelto::kInt64, ids);
  TensorPtr g = make({6, 4000, 3}, kelto::kFloat32, random_values(n, 96, -1, 1000));
  TensorPtr want(kelto::gather_grad_templates(input_grad.get(), g.get(), index.get(), 1));
  TensorPtr gpu_input_grad(input_grad->GPU(1001)), gpu_index(index->GPU(1001)), gpu_g(g->GPU(1001));
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    TensorPtr got(kelto::gather_grad_templates(gpu_input_grad.get(), gpu_g.get(), gpu_index.get(), 1));
    EXPECT_TRUE(same_bytes(want.get(), got.get())) << threads << " threads";
  }
  const std::vector<double> sums = nn_test::values(want.get());
  EXPECT_NE(sums[39 * 3], 0.0);
  EXPECT_EQ(sums[40 * 3], 0.0);  // a position no index names
}

}  // namespace
#endif
