// Focused GPU tests of the core operations: the examples the differential
// rows cannot express (sizes around one block, embedding lookups, pixel
// shuffles, current-device independence) and the index errors.
#if !defined(KELTO_GPU_OFF)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu_core_test_operands.h"
#include "hardware/cpu/nn/cpu_tensor_nn.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_nn_lookup.h"
#include "tensor/tensor_utils_comparison.h"
#include "tensor/tensor_utils_join.h"
#include "tensor/tensor_utils_reduce.h"

namespace {

using gpu_core_test::Owned;
using gpu_test::error_of;

// Runs core tensor operations on the emulated GPUs and compares the elements with literal results
// or with the same operation run on the host. Inputs are built in host memory by host_of, copied
// to device code 1000 or 1001 with GPU(), and read back through values_of. Error cases compare
// message texts instead of elements. Operations hand back raw tensors that the caller owns, so
// results are wrapped in Owned at once and freed at the end of their scope.
template <typename T>
Owned host_of(const std::vector<int64_t>& shape, int64_t dtype, const std::vector<T>& values) {
  Owned t(new Tensor(shape, dtype));
  std::memcpy(t->getRawData(), values.data(), values.size() * sizeof(T));
  return t;
}

// Works for a tensor on either side: a host tensor is cloned so that Owned has something of its
// own to delete, and a GPU tensor is copied down. The bytes are reinterpreted as T without
// conversion, so T must match the tensor's dtype.
template <typename T>
std::vector<T> values_of(Tensor* t) {
  Owned host(t->isCPU() ? t->clone() : t->CPU());
  const T* p = static_cast<const T*>(host->getRawData());
  return std::vector<T>(p, p + host->numel);
}

class GpuCore : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

// Every element is processed once at the block-size boundaries.
class GpuCoreSizes : public ::testing::TestWithParam<int64_t> {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

TEST_P(GpuCoreSizes, OperationsCoverEveryElementAroundOneBlock) {
  const int64_t n = GetParam();
  std::vector<float> v(static_cast<size_t>(n));
  // Indices divisible by 3 hold NaN and the others cycle through -3 to 3, so the values start NaN,
  // -2, -1, NaN, 1, 2. With a count of 1 the only element is NaN.
  for (int64_t i = 0; i < n; ++i) v[i] = i % 3 == 0 ? NAN : static_cast<float>(i % 7) - 3.0f;
  Owned host = host_of<float>({n}, kelto::kFloat32, v);
  Owned gpu(host->GPU(1001));
  // Runs one operation on the host tensor and on its GPU copy. Raw bytes are compared because NaN
  // never equals itself as a float. The operation must place any second operand on the device of
  // the tensor it receives, as pattern_mask does. A failed assertion returns from this lambda
  // only, so the remaining operations still run.
  auto same = [&](const std::function<Tensor*(Tensor*)>& op) {
    Owned want(op(host.get()));
    Owned got(op(gpu.get()));
    Owned back(got->CPU());
    ASSERT_EQ(gpu_test::host_bytes(back.get()), gpu_test::host_bytes(want.get()));
  };
  same([](Tensor* t) { return t->isnan_with_dtypes(); });
  same([](Tensor* t) { return t->isinf_with_dtypes(); });
  same([](Tensor* t) { return t->greater_with_dtypes(t); });
  // The mask covers the even indices, so some of the NaN elements are overwritten with 9 and
  // others are kept.
  same([](Tensor* t) {
    auto mask = gpu_core_test::pattern_mask(t, 2, 1);
    return kelto::masked_fill_templates(t, mask.get(), 9.0f);
  });
  same([](Tensor* t) {
    auto cond = gpu_core_test::pattern_mask(t, 5, 3);
    return kelto::where_templates(cond.get(), t, t);
  });
  // The output has 2n elements, so a count of 1025 produces 2050.
  same([](Tensor* t) { return kelto::concat_templates({t, t}, 0); });
  // There are at most seven distinct finite values and many NaNs, so the larger counts are full of
  // ties, and their order has to agree with the host too.
  same([](Tensor* t) { return t->argsort_all_templates(false, true); });
}

// One element, then one below, exactly at and one above a block of 1024, then one element past two
// full blocks.
INSTANTIATE_TEST_SUITE_P(Counts, GpuCoreSizes, ::testing::Values(1, 1023, 1024, 1025, 2049));

TEST_F(GpuCore, TruthReductionsFollowTheElementTruthRule) {
  struct Case {
    std::vector<double> values;
    int64_t dtype;
    bool all, any;
  };
  // NaN counts as true and negative zero as false, so {0, NaN} gives any but not all.
  for (const Case& c : {Case{{1, 2, NAN}, kelto::kFloat32, true, true}, Case{{1, 0}, kelto::kFloat64, false, true},
                        Case{{0, 0}, kelto::kInt32, false, false}, Case{{0, NAN}, kelto::kFloat32, false, true},
                        Case{{-0.0}, kelto::kFloat32, false, false}}) {
    Owned host = host_of<double>({static_cast<int64_t>(c.values.size())}, kelto::kFloat64, c.values);
    // The conversion to the tested dtype happens on the host, so only the reduction itself runs on
    // the GPU.
    Owned typed(host->astype(c.dtype));
    Owned gpu(typed->GPU(1000));
    EXPECT_EQ(gpu->all_dtypes(), c.all);
    EXPECT_EQ(gpu->any_dtypes(), c.any);
  }
  // (0, 1) is a non-zero complex element.
  Owned z = host_of<float>({1}, kelto::kComplex64, {0.0f, 1.0f});
  Owned gz(z->GPU(1000));
  EXPECT_TRUE(gz->all_dtypes());
  EXPECT_TRUE(gz->any_dtypes());
}

TEST_F(GpuCore, OperationsRunOnTheirOperandsGpuWhateverGpuIsCurrent) {
  Owned x = host_of<float>({3}, kelto::kFloat32, {1, 2, 3});
  Owned gx(x->GPU(1000));
  Owned cond = host_of<uint8_t>({3}, kelto::kBool, {1, 0, 2});
  Owned gcond(cond->GPU(1000));
  Owned out(new Tensor({3}, Tensor::option_code(kelto::kFloat32, 1000)));
  Owned gy(x->GPU(1000));
  // The operands live on GPU 0 while GPU 1 is made current. This is repeated before each
  // operation, so that each starts from the other GPU whatever the previous call left current.
  cudaSetDevice(1);
  kelto::where_templates(gcond.get(), gx.get(), gy.get(), out.get());
  EXPECT_EQ(values_of<float>(out.get()), (std::vector<float>{1, 2, 3}));
  cudaSetDevice(1);
  Owned joined(kelto::concat_templates({gx.get(), gy.get()}, 0));
  EXPECT_EQ(values_of<float>(joined.get()), (std::vector<float>{1, 2, 3, 1, 2, 3}));
  cudaSetDevice(1);
  // The three gradients land one column right of the main diagonal of a 3 by 4 matrix, at flat
  // positions 0*4+1, 1*4+2 and 2*4+3, which are 1, 6 and 11.
  Owned grad(Tensor::trace_grad_templates(gx.get(), {3, 4}, 1));
  EXPECT_EQ(values_of<float>(grad.get()), (std::vector<float>{0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST_F(GpuCore, SortGradientsRouteEachGradientToItsElement) {
  Owned values = host_of<float>({3}, kelto::kFloat32, {3, 1, 2});
  Owned grad = host_of<float>({3}, kelto::kFloat32, {10, 20, 30});
  Owned gv(values->GPU(1000)), gg(grad->GPU(1000));
  // Ascending order of {3, 1, 2} takes elements 1, 2, 0, so gradient 10 goes to element 1, 20 to
  // element 2 and 30 to element 0.
  Owned up(kelto::sort_grad_templates(gv.get(), gg.get(), 0, false, true));
  EXPECT_EQ(values_of<float>(up.get()), (std::vector<float>{30, 10, 20}));
  Owned down(kelto::sort_grad_templates(gv.get(), gg.get(), 0, true, true));
  EXPECT_EQ(values_of<float>(down.get()), (std::vector<float>{10, 30, 20}));

  Owned top = host_of<float>({4}, kelto::kFloat32, {1, 4, 3, 2});
  Owned top_grad = host_of<float>({2}, kelto::kFloat32, {7, 8});
  Owned gt(top->GPU(1001)), gtg(top_grad->GPU(1001));
  // The two largest values are 4 at index 1 and 3 at index 2, which receive 7 and 8. Elements that
  // were not selected get zero.
  Owned largest(kelto::topk_grad_templates(gt.get(), gtg.get(), 2, 0, true));
  EXPECT_EQ(values_of<float>(largest.get()), (std::vector<float>{0, 7, 8, 0}));
  Owned smallest(kelto::topk_grad_templates(gt.get(), gtg.get(), 2, 0, false));
  EXPECT_EQ(values_of<float>(smallest.get()), (std::vector<float>{7, 0, 0, 8}));
}

TEST_F(GpuCore, OutOfRangeAdvancedIndicesRaiseTheHostErrorAndLeaveTheGpuUsable) {
  Owned source = host_of<float>({4, 3}, kelto::kFloat32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  Owned gpu(source->GPU(1000));
  // The indexed axis has 4 rows, so 4 is the first index past its end.
  Owned bad = host_of<int64_t>({1, 2}, kelto::kInt64, {1, 4});
  auto read = [&](Tensor* from) {
    return error_of([&] { Owned r(from->adv_indexing_templates(2, 1, 3, {4}, {3}, bad.get(), {2, 3})); });
  };
  const std::string on_host = read(source.get());
  const std::string on_gpu = read(gpu.get());
  // Checking the host text first keeps the equality below from passing on two identical but
  // unrelated messages.
  EXPECT_NE(on_host.find("index 4 out of bounds."), std::string::npos) << on_host;
  EXPECT_EQ(on_gpu, on_host);
  Owned grad = host_of<float>({2, 3}, kelto::kFloat32, {1, 1, 1, 1, 1, 1});
  Owned ggrad(grad->GPU(1000));
  const std::string grad_error =
      error_of([&] { Owned r(ggrad->adv_indexing_grad_templates(2, 1, 3, {4}, {3}, bad.get(), {4, 3})); });
  EXPECT_EQ(grad_error, on_host);
  // The GPU still serves: a valid read returns rows 2 and 3.
  Owned good = host_of<int64_t>({1, 2}, kelto::kInt64, {2, -1});
  // Index -1 counts from the end, 4 - 1 = 3.
  Owned rows(gpu->adv_indexing_templates(2, 1, 3, {4}, {3}, good.get(), {2, 3}));
  EXPECT_EQ(values_of<float>(rows.get()), (std::vector<float>{6, 7, 8, 9, 10, 11}));
}

TEST_F(GpuCore, EmbeddingLookupCopiesRowsAndItsGradientAddsRepeatedRows) {
  Owned table = host_of<float>({3, 4}, kelto::kFloat32, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
  Owned indices = host_of<int64_t>({2, 2}, kelto::kInt64, {0, 2, 1, 0});
  Owned gt(table->GPU(1001)), gi(indices->GPU(1001));
  just_embedding_input_if_valid_gpu(gi.get(), 3);
  // The 2 by 2 indices are flattened, which gives 4 output rows of 4 columns.
  Owned out(new Tensor({4, 4}, Tensor::option_code(kelto::kFloat32, 1001)));
  gpu_lookup_templates(gt.get(), gi.get(), out.get());
  EXPECT_EQ(values_of<float>(out.get()),
            (std::vector<float>{0, 1, 2, 3, 20, 21, 22, 23, 10, 11, 12, 13, 0, 1, 2, 3}));

  // The gradient is added into this tensor, so it has to start at zero.
  Owned table_grad(Tensor::zeros_with_dtypes({3, 4}, 1001, kelto::kFloat32));
  // The lookup output doubles as the incoming gradient. Row 0 was read at positions 0 and 3, so it
  // collects {0, 1, 2, 3} twice, while rows 1 and 2 are added once.
  gpu_lookup_grad_templates(out.get(), gi.get(), table_grad.get());
  EXPECT_EQ(values_of<float>(table_grad.get()),
            (std::vector<float>{0, 2, 4, 6, 10, 11, 12, 13, 20, 21, 22, 23}));
}

TEST_F(GpuCore, EmbeddingLookupSpansRowAndColumnSteps) {
  // K above 64 and D above 128 run every thread loop more than once.
  const int64_t N = 5, D = 130, K = 70;
  std::vector<double> t(N * D);
  // Each element holds its own flat index, so a value copied from a wrong row or column cannot
  // match.
  for (int64_t i = 0; i < N * D; ++i) t[i] = static_cast<double>(i);
  std::vector<int64_t> ids(K);
  // The ids repeat 0, 3, 1, 4, 2, which reads every table row out of order.
  for (int64_t k = 0; k < K; ++k) ids[k] = (k * 3) % N;
  Owned table = host_of<double>({N, D}, kelto::kFloat64, t);
  Owned indices = host_of<int64_t>({K}, kelto::kInt64, ids);
  Owned gt(table->GPU(1000)), gi(indices->GPU(1000));
  Owned out(new Tensor({K, D}, Tensor::option_code(kelto::kFloat64, 1000)));
  gpu_lookup_templates(gt.get(), gi.get(), out.get());
  const std::vector<double> got = values_of<double>(out.get());
  for (int64_t k = 0; k < K; ++k)
    for (int64_t c = 0; c < D; ++c) ASSERT_EQ(got[k * D + c], t[ids[k] * D + c]) << k << "," << c;
}

TEST_F(GpuCore, EmbeddingIndicesOutsideTheVocabularyAreRefused) {
  // The largest id is 4, so the same tensor must be refused for a vocabulary of 4 and accepted for
  // 5.
  Owned at_limit = host_of<int64_t>({3}, kelto::kInt64, {0, 4, 1});
  Owned ga(at_limit->GPU(1000));
  const std::string error = error_of([&] { just_embedding_input_if_valid_gpu(ga.get(), 4); });
  EXPECT_NE(error.find("Embedding layer's input should less than vocsize. 4"), std::string::npos) << error;
  EXPECT_NE(error.find("FUNC: just_embedding_input_if_valid_impl"), std::string::npos) << error;
  just_embedding_input_if_valid_gpu(ga.get(), 5);
  Owned negative = host_of<int64_t>({2}, kelto::kInt64, {-1, 0});
  Owned gn(negative->GPU(1000));
  EXPECT_NE(error_of([&] { just_embedding_input_if_valid_gpu(gn.get(), 5); }).find("negative"), std::string::npos);
}

TEST_F(GpuCore, PixelShuffleMatchesTheHostAndRestoresShapes) {
  std::vector<float> v(2 * 8 * 2 * 4);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
  Owned in = host_of<float>({2, 8, 2, 4}, kelto::kFloat32, v);
  // Factor 2 turns 8 channels into 8 / (2*2) = 2 and doubles height and width, so both shapes hold
  // 128 elements.
  Owned want(new Tensor({2, 2, 4, 8}, kelto::kFloat32));
  subpixel_cpu_impl(in.get(), want.get(), 2);
  Owned gin(in->GPU(1001));
  Owned got(new Tensor({2, 2, 4, 8}, Tensor::option_code(kelto::kFloat32, 1001)));
  subpixel_gpu_impl(gin.get(), got.get(), 2);
  EXPECT_EQ(got->shape, (std::vector<int64_t>{2, 2, 4, 8}));
  EXPECT_EQ(gin->shape, (std::vector<int64_t>{2, 8, 2, 4}));
  EXPECT_EQ(values_of<float>(got.get()), values_of<float>(want.get()));

  Owned back(new Tensor({2, 8, 2, 4}, Tensor::option_code(kelto::kFloat32, 1001)));
  // Unshuffling with the same factor is the inverse, so the original sequence must come back.
  pixel_unshuffle_gpu_impl(got.get(), back.get(), 2);
  EXPECT_EQ(values_of<float>(back.get()), v);
  EXPECT_EQ(got->shape, (std::vector<int64_t>{2, 2, 4, 8}));

  // Three channels cannot be split into groups of 2*2 = 4. The call is expected to raise, so one
  // tensor serves as both input and output.
  Owned odd(new Tensor({1, 3, 2, 2}, Tensor::option_code(kelto::kFloat32, 1001)));
  EXPECT_NE(error_of([&] { subpixel_gpu_impl(odd.get(), odd.get(), 2); }).find("not divisible"), std::string::npos);
}

}  // namespace
#endif
