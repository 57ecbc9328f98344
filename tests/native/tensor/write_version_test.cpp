#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/gpu_test_support.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"

namespace {

using Owned = std::unique_ptr<Tensor>;

// A [2, 2] float64 tensor holding 1, 2, 3, 4.
Owned values(int64_t device = 0) {
  Owned t(Tensor::arange(1, 5, 1, 0, kelto::kFloat64)->reshape({2, 2}));
  if (device != 0) t->toGPU(device);
  return t;
}

std::vector<double> host_values(Tensor* t) {
  Owned host(t->CPU());
  const double* p = static_cast<const double*>(host->getRawData());
  return std::vector<double>(p, p + host->numel);
}

struct Write {
  std::string name;
  std::function<void(Tensor*)> run;
};

class WritesCount : public ::testing::TestWithParam<std::tuple<Write, int64_t>> {};

TEST_P(WritesCount, EveryInPlaceWriteAddsOne) {
  const Write& write = std::get<0>(GetParam());
  if (std::get<1>(GetParam()) != 0) REQUIRE_TWO_GPUS();
  Owned t = values(std::get<1>(GetParam()));
  const int64_t before = t->write_version();
  write.run(t.get());
  EXPECT_EQ(t->write_version(), before + 1) << write.name;
}

const Write kWrites[] = {
    {"fill_", [](Tensor* t) { t->fill_(2.0f); }},
    {"fill double", [](Tensor* t) { t->fill_with_dtypes_<double>(2.0); }},
    {"rand uniform", [](Tensor* t) { t->fill_rand_uniform_withbound_inplace_templates(0, 1); }},
    {"rand normal", [](Tensor* t) { t->fill_rand_normal_inplace_templates(0, 1, false); }},
    {"add tensor", [](Tensor* t) { Owned o(t->clone()); t->add_tensor_inplace_templates(o.get()); }},
    {"div scalar", [](Tensor* t) { t->div_scalar_inplace_templates<double>(2.0); }},
    {"neg", [](Tensor* t) { t->neg_inplace_templates(); }},
    {"sqrt", [](Tensor* t) { t->sqrt_inplace_templates(); }},
    {"clamp", [](Tensor* t) { t->clamp_inplace_templates(0.0f, 1.0f); }},
    {"exp", [](Tensor* t) { t->exp_(); }},
    {"abs", [](Tensor* t) { t->abs_(); }},
    {"transpose", [](Tensor* t) { t->transpose_inplace_templates(); }},
    {"set_select", [](Tensor* t) { Owned v(Tensor::zeros_with_dtypes({2}, t->device, t->dtype));
                                   t->set_select_ndim_templates({"0"}, v.get()); }},
    {"fill_select", [](Tensor* t) { const double five = 5.0; t->fill_select_ndim_templates({"0"}, &five); }},
    {"copied into", [](Tensor* t) { Owned s(t->clone()); kelto::copyTensor_with_dtypes(s.get(), t); }},
};

INSTANTIATE_TEST_SUITE_P(Tensor, WritesCount,
                         ::testing::Combine(::testing::ValuesIn(kWrites), ::testing::Values(int64_t{0}, int64_t{1000})),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).name +
                                              (std::get<1>(info.param) == 0 ? "_host" : "_gpu");
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(WriteVersion, ShapeChangesAndMovesAreNoWrites) {
  REQUIRE_TWO_GPUS();
  Owned t = values();
  const int64_t base = t->write_version();
  t->reshape_({4});
  t->toGPU(1000);
  t->toCPU();
  EXPECT_EQ(t->write_version(), base);
}

TEST(WriteVersion, AnAliasSharesValuesAndCountsButNotShapeOrDevice) {
  REQUIRE_TWO_GPUS();
  Owned t = values();
  const int64_t base = t->write_version();
  Owned a(t->alias());
  EXPECT_TRUE(t->shares_storage());
  a->reshape_({4});
  EXPECT_EQ(t->shape, (std::vector<int64_t>{2, 2}));
  a->mult_scalar_inplace_templates<double>(10.0);
  EXPECT_EQ(host_values(t.get()), (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(t->write_version(), base + 1);

  // A move or an in-place transpose gives the handle elements of its own.
  Owned moved(t->alias());
  moved->toGPU(1000);
  EXPECT_EQ(t->device, 0);
  EXPECT_EQ(moved->write_version(), base + 1);
  moved->fill_(0.0f);
  EXPECT_EQ(host_values(t.get()), (std::vector<double>{10, 20, 30, 40}));
  Owned transposed(t->alias());
  transposed->transpose_inplace_templates();
  EXPECT_EQ(host_values(t.get()), (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(host_values(transposed.get()), (std::vector<double>{10, 30, 20, 40}));
  EXPECT_EQ(transposed->write_version(), base + 2);
  EXPECT_EQ(t->write_version(), base + 1);
}

TEST(WriteVersion, AHandleAloneMovesItsOwnElements) {
  REQUIRE_TWO_GPUS();
  Owned t = values();
  {
    Owned a(t->alias());
  }
  EXPECT_FALSE(t->shares_storage());
  const auto* storage = t->storage.get();
  t->toGPU(1000);
  EXPECT_EQ(t->storage.get(), storage);
}

}  // namespace
