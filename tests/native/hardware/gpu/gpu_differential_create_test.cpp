// GPU identity, diagonal, triangles, logspace and random fills.
#if !defined(KELTO_GPU_OFF)
#include <cmath>
#include <memory>
#include <set>

#include "gpu_differential.h"
#include "gpu_differential_tame.h"
#include "gpu_test_values.h"
#include "hardware/gpu/gpu_create.h"
#include "memory/random.h"
#include "tensor/tensor_utils_create.h"

namespace {

using gpu_differential::C64;
using gpu_differential::DifferentialRow;
using gpu_test::tensor_of;
using gpu_test::values_of;
using TensorPtr = std::unique_ptr<Tensor>;

// Compares GPU identity, diagonal, triangle and logspace results with the host's, then checks the
// creation and random-fill calls against values worked out by hand or from a generator's
// definition. create_rows supplies the differential rows, and the GpuCreate tests read their
// results back and compare them directly. The random tests share the process-wide seed, so each
// holds a SeedScope that puts the old one back; a nonzero seed makes fills repeat, while seed 0
// hands over to the generator of the GPU concerned. minstd_uniform64 is the independent reference
// for the uniform draws in both modes.
std::vector<DifferentialRow> create_rows() {
  std::vector<DifferentialRow> rows;
  // The offset -40 still crosses the 45 by 45 identity, leaving 5 ones, but lies outside the 33 by
  // 33 and the 25 by 11 matrices used below, so those rows cover a diagonal beyond the edge.
  for (int k : {-40, 0, 3}) {
    const std::string name = k < 0 ? "m" + std::to_string(-k) : std::to_string(k);
    rows.push_back({"eye_k" + name, [k](Tensor* t) { return Tensor::eye(45, k, t->device, t->dtype); }});
    rows.push_back({"diag_vector_k" + name, [k](Tensor* t) { return t->diag_templates(k); }});
    rows.push_back({"diag_matrix_k" + name, [k](Tensor* t) {
                      // The square takes 33 * 33 = 1089 of the input's 1100 elements.
                      TensorPtr square(gpu_differential::leading_elements(t, {33, 33}));
                      return square->diag_templates(k);
                    }});
    for (bool upper : {true, false}) {
      rows.push_back({std::string(upper ? "triu" : "tril") + "_k" + name, [k, upper](Tensor* t) {
                        // reshape_ works in place, so it is applied to a clone and the row's input
                        // keeps its own shape.
                        TensorPtr batch(t->clone());
                        batch->reshape_({4, 25, 11});
                        // The output starts uninitialised, so the call has to write the zeros
                        // outside the triangle as well as the copied elements.
                        TensorPtr out(Tensor::empty_with_dtypes(batch->shape, t->device, t->dtype));
                        kelto::apply_triu_tril_templates(out.get(), batch.get(), upper, k);
                        return out.release();
                      }});
    }
  }
  rows.push_back({"logspace",
                  [](Tensor* t) { return Tensor::logspace(0.0f, 2.0f, 1100, 10.0f, t->device, t->dtype); },
                  {1, 2, 3, 4, 5, 6, 7}});
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialCreate, create_rows);

class GpuCreate : public ::testing::Test {
 protected:
  // Applies to every test of this fixture, because some of them place tensors on the second GPU,
  // device code 1001.
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

TEST_F(GpuCreate, IdentityDiagonalsAndTriangles) {
  TensorPtr eye(Tensor::eye(3, -1, 1000, kelto::kComplex128));
  const auto e = values_of<gpu_differential::C128>(eye.get());
  // Offset -1 is the diagonal below the main one; in a 3 by 3 matrix it holds (1, 0) and (2, 1),
  // which are the flat positions 3 and 7.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(e[i].real, (i == 3 || i == 7) ? 1.0 : 0.0) << i;
  TensorPtr v(tensor_of<int32_t>({2}, {5, 6}, kelto::kInt32));
  // Two elements at offset 2 need a square of side 2 + 2 = 4, with 5 at (0, 2) and 6 at (1, 3).
  TensorPtr d(v->diag_templates(2));
  EXPECT_EQ(d->shape, (std::vector<int64_t>{4, 4}));
  EXPECT_EQ(values_of<int32_t>(d.get()), (std::vector<int32_t>{0, 0, 5, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0}));
  TensorPtr long_vector(tensor_of<float>({5000}, std::vector<float>(5000, 2.0f), kelto::kFloat32));
  TensorPtr big(long_vector->diag_templates(0));
  // This sums all 25 million elements and not just the diagonal, so a stray nonzero would show
  // too. The total, 5000 * 2, is exact in 32-bit floats.
  TensorPtr trace(big->sum_templates());
  EXPECT_EQ(values_of<float>(trace.get()), std::vector<float>{10000.0f});
  TensorPtr m(tensor_of<int32_t>({3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, kelto::kInt32));
  TensorPtr up(m->triu_templates(0));
  EXPECT_EQ(values_of<int32_t>(up.get()), (std::vector<int32_t>{1, 2, 3, 4, 0, 6, 7, 8, 0, 0, 11, 12}));
  // With offset -1 the main diagonal is cleared as well, so 1, 6 and 11 become 0 and row 0 is
  // empty.
  TensorPtr low(m->tril_templates(-1));
  EXPECT_EQ(values_of<int32_t>(low.get()), (std::vector<int32_t>{0, 0, 0, 0, 5, 0, 0, 0, 9, 10, 0, 0}));
  TensorPtr vec(tensor_of<int32_t>({3}, {1, 2, 3}, kelto::kInt32));
  EXPECT_NE(gpu_test::error_of([&] { TensorPtr r(vec->triu_templates(0)); }).find("at least two dimensions"),
            std::string::npos);
}

TEST_F(GpuCreate, LogspaceExamples) {
  TensorPtr f(Tensor::logspace(0, 2, 3, 10, 1000, kelto::kFloat32));
  EXPECT_EQ(values_of<float>(f.get()), (std::vector<float>{1, 10, 100}));
  // The powers are 1, about 1.414 and 2, and the middle one is cut to 1 in an integer tensor.
  TensorPtr i(Tensor::logspace(0, 1, 3, 2, 1000, kelto::kInt32));
  EXPECT_EQ(values_of<int32_t>(i.get()), (std::vector<int32_t>{1, 1, 2}));
  // A single point is the start of the range, 3 squared, and the end exponent 5 plays no part.
  TensorPtr one(Tensor::logspace(2, 5, 1, 3, 1000, kelto::kFloat64));
  EXPECT_EQ(values_of<double>(one.get()), std::vector<double>{9.0});
  TensorPtr flags(tensor_of<bool>({2}, {true, false}, kelto::kBool));
  // A bool tensor is left as it was, without an error.
  gpu_logspace_templates(flags.get(), 0, 1, 2);
  EXPECT_EQ(values_of<bool>(flags.get()), (std::vector<bool>{true, false}));
}

// The engine by its definition, stepped one state at a time.
double minstd_uniform64(uint32_t seed, uint32_t n) {
  uint64_t s = seed % 2147483647u;
  // State 0 would stay 0 under multiplication, so it is replaced by 1.
  if (s == 0) s = 1;
  // The loop runs n + 1 times, so draw 0 is already one step past the seed: seed 1 gives 48271.
  // The product stays below 2 to the power 47 and fits in 64 bits.
  for (uint32_t i = 0; i <= n; ++i) s = s * 48271 % 2147483647u;
  // States run from 1 to 2147483646, so the result can be 0 but stays below 1.
  return static_cast<double>(s - 1) / 2147483646.0;
}

// Sets the global seed for the length of a scope. The old value is read before the new one is set,
// and the destructor restores it even when a failed assertion leaves the test early.
class SeedScope {
 public:
  explicit SeedScope(uint32_t seed) : old_(global_seed) { set_random_seed(seed); }
  ~SeedScope() { set_random_seed(old_); }

 private:
  uint32_t old_;
};

TEST_F(GpuCreate, SeededFillsRepeatAndFollowTheEngine) {
  SeedScope seed(1);
  TensorPtr t(new Tensor({64}, Tensor::option_code(kelto::kFloat64, 1001)));
  t->fill_rand_uniform_withbound_inplace_templates(0, 1);
  const auto a = values_of<double>(t.get());
  EXPECT_EQ(a[0], 48270.0 / 2147483646.0);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(a[i], minstd_uniform64(1, i)) << i;
  // There is no new call to set the seed here: a seeded fill starts from the seed each time, so it
  // must give the same values again.
  t->fill_rand_uniform_withbound_inplace_templates(0, 1);
  EXPECT_EQ(values_of<double>(t.get()), a);
  // This seed equals the modulus, so it reduces to 0 and then to 1, and the fill must match that
  // of seed 1.
  set_random_seed(2147483647u);
  t->fill_rand_uniform_withbound_inplace_templates(0, 1);
  EXPECT_EQ(values_of<double>(t.get()), a);

  // complex: real and imaginary parts are consecutive draws.
  set_random_seed(42);
  TensorPtr z(new Tensor({32}, Tensor::option_code(kelto::kComplex64, 1000)));
  TensorPtr flat(new Tensor({64}, Tensor::option_code(kelto::kFloat32, 1000)));
  z->fill_rand_normal_inplace_templates(0, 1, false);
  // Both fills start again from seed 42, so 32 complex numbers use the same 64 draws as the flat
  // tensor, in the order real, imaginary.
  flat->fill_rand_normal_inplace_templates(0, 1, false);
  const auto zv = values_of<C64>(z.get());
  const auto fv = values_of<float>(flat.get());
  for (int j = 0; j < 32; ++j) {
    EXPECT_EQ(zv[j].real, fv[2 * j]);
    EXPECT_EQ(zv[j].imag, fv[2 * j + 1]);
  }
  TensorPtr constant(new Tensor({16}, Tensor::option_code(kelto::kFloat32, 1000)));
  // With a spread of 0 every element must equal the mean exactly.
  constant->fill_rand_normal_inplace_templates(3, 0, false);
  EXPECT_EQ(values_of<float>(constant.get()), std::vector<float>(16, 3.0f));
}

TEST_F(GpuCreate, UnseededFillsAdvanceTheGeneratorOfTheirGpu) {
  SeedScope seed(0);
  // Generator index 1 belongs to device code 1001, where the tensor lives.
  auto& generator = kelto::generator::GetDefaultCUDAGenerator(1);
  TensorPtr t(new Tensor({1000}, Tensor::option_code(kelto::kFloat64, 1001)));
  const uint64_t before = generator->GetState().offset_;
  t->fill_rand_uniform_withbound_inplace_templates(0, 1);
  const auto first = values_of<double>(t.get());
  // The offset counts fills and not elements, so filling 1000 values moves it by one.
  EXPECT_EQ(generator->GetState().offset_, before + 1);
  const uint32_t s = static_cast<uint32_t>(generator->GetCurrentSeed());
  // A fill of 1000 elements at offset b starts at draw b * 1000. The first and last elements are
  // enough to fix the start and the run, and the reference steps through every earlier draw, so
  // its cost grows with the offset.
  for (uint32_t i : {0u, 999u}) EXPECT_EQ(first[i], minstd_uniform64(s, static_cast<uint32_t>(before * 1000) + i));
  t->fill_rand_uniform_withbound_inplace_templates(0, 1);
  EXPECT_NE(values_of<double>(t.get()), first);
  EXPECT_EQ(gpu_test::error_of([] { kelto::generator::GetDefaultCUDAGenerator(-1); }),
            "Kelto runtimeError: cuda device id should be greater than 0: -1");
}

TEST_F(GpuCreate, NormalAndBinaryFillsHaveTheirDistributions) {
  SeedScope seed(7);
  const int64_t n = 20000;
  TensorPtr t(new Tensor({n}, Tensor::option_code(kelto::kFloat64, 1000)));
  t->fill_rand_normal_inplace_templates(0, 1, false);
  const auto v = values_of<double>(t.get());
  double mean = 0, sq = 0;
  for (double x : v) mean += x;
  mean /= n;
  for (double x : v) sq += (x - mean) * (x - mean);
  // The mean of 20000 draws has a standard error of about 0.007, so 0.03 is more than four of
  // them, and the fixed seed keeps the outcome the same on every run.
  EXPECT_NEAR(mean, 0.0, 0.03);
  EXPECT_NEAR(std::sqrt(sq / n), 1.0, 0.03);
  // The share of ones is the chance that a standard normal draw exceeds the threshold: one half
  // above 0 and about 0.1587 above 1.
  for (auto [threshold, expected] : {std::pair<float, double>{0.0f, 0.5}, {1.0f, 0.1587}}) {
    t->fill_rand_binary_inplace_templates(threshold);
    const auto b = values_of<double>(t.get());
    double ones = 0;
    for (double x : b) {
      ASSERT_TRUE(x == 0.0 || x == 1.0);
      ones += x;
    }
    EXPECT_NEAR(ones / n, expected, 0.02);
  }
  TensorPtr ints(tensor_of<int32_t>({2}, {4, 5}, kelto::kInt32));
  EXPECT_EQ(gpu_test::error_of([&] { ints->fill_rand_binary_inplace_templates(0); }),
            "Kelto runtimeError: binary_dtype_cpu_impl only support Complex or float\n");
  // Integer tensors are treated differently by the two fills: the binary one throws, while the
  // uniform one returns and leaves the values as they were.
  ints->fill_rand_uniform_withbound_inplace_templates(0, 1);
  EXPECT_EQ(values_of<int32_t>(ints.get()), (std::vector<int32_t>{4, 5}));
}

}  // namespace
#endif
