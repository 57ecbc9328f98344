/*
 * Checks the write count that goes with a tensor's elements. An in-place write adds one, while
 * reshaping or moving adds nothing. Handles made by alias share elements and count until one of
 * them moves or transposes, which gives it elements of its own that carry the count on.
 * restore_written puts back earlier values together with their count, and the next write must then
 * land above every count already given out, so that a count never stands for two sets of values.
 */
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

// Goes through a host copy so that the same reading works for tensors on either device. The
// elements are read as doubles, so the tensor must be float64, and they are copied out before the
// host tensor is released.
std::vector<double> host_values(Tensor* t) {
  Owned host(t->CPU());
  const double* p = static_cast<const double*>(host->getRawData());
  return std::vector<double>(p, p + host->numel);
}

struct Write {
  std::string name;
  std::function<void(Tensor*)> run;
};

// The second parameter is the device code: 0 for the host, 1000 for the first GPU.
class WritesCount : public ::testing::TestWithParam<std::tuple<Write, int64_t>> {};

TEST_P(WritesCount, EveryInPlaceWriteAddsOne) {
  const Write& write = std::get<0>(GetParam());
  if (std::get<1>(GetParam()) != 0) REQUIRE_TWO_GPUS();
  Owned t = values(std::get<1>(GetParam()));
  // Read after any move to the GPU, so that only the write under test lies between the two
  // readings.
  const int64_t before = t->write_version();
  write.run(t.get());
  EXPECT_EQ(t->write_version(), before + 1) << write.name;
}

// An entry must write to its argument exactly once. Operands are separate tensors with their own
// storage, so preparing them leaves the argument's count alone.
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
                                   // The new values are created on the argument's device and with
                                   // its dtype, so the entry serves both the host and the GPU
                                   // case.
                                   t->set_select_ndim_templates({"0"}, v.get()); }},
    {"fill_select", [](Tensor* t) { const double five = 5.0; t->fill_select_ndim_templates({"0"}, &five); }},
    {"copied into", [](Tensor* t) { Owned s(t->clone()); kelto::copyTensor_with_dtypes(s.get(), t); }},
};

INSTANTIATE_TEST_SUITE_P(Tensor, WritesCount,
                         ::testing::Combine(::testing::ValuesIn(kWrites), ::testing::Values(int64_t{0}, int64_t{1000})),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in a parameter
                           // name, so "add tensor" on the host becomes "add_tensor_host". The cast
                           // is needed because isalnum is undefined for negative char values.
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
  // The shape belongs to the handle, so t keeps {2, 2} although both handles use the same
  // elements.
  a->reshape_({4});
  EXPECT_EQ(t->shape, (std::vector<int64_t>{2, 2}));
  // A write through one handle shows in the other and is counted once for both.
  a->mult_scalar_inplace_templates<double>(10.0);
  EXPECT_EQ(host_values(t.get()), (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(t->write_version(), base + 1);

  // A move or an in-place transpose gives the handle elements of its own.
  Owned moved(t->alias());
  moved->toGPU(1000);
  EXPECT_EQ(t->device, 0);
  // The moved handle starts from the count its elements had, base + 1. Its fill then counts on its
  // own elements only, leaving t at base + 1.
  EXPECT_EQ(moved->write_version(), base + 1);
  moved->fill_(0.0f);
  EXPECT_EQ(host_values(t.get()), (std::vector<double>{10, 20, 30, 40}));
  Owned transposed(t->alias());
  transposed->transpose_inplace_templates();
  EXPECT_EQ(host_values(t.get()), (std::vector<double>{10, 20, 30, 40}));
  // Transposing {10, 20; 30, 40} gives {10, 30; 20, 40}, written to fresh elements because t still
  // shares the old ones.
  EXPECT_EQ(host_values(transposed.get()), (std::vector<double>{10, 30, 20, 40}));
  EXPECT_EQ(transposed->write_version(), base + 2);
  EXPECT_EQ(t->write_version(), base + 1);
}

TEST(WriteVersion, AHandleAloneMovesItsOwnElements) {
  REQUIRE_TWO_GPUS();
  Owned t = values();
  {
    // The alias ends with this scope, leaving t as the sole handle. The move can then reuse the
    // storage object, which the pointer comparison below confirms.
    Owned a(t->alias());
  }
  EXPECT_FALSE(t->shares_storage());
  const auto* storage = t->storage.get();
  t->toGPU(1000);
  EXPECT_EQ(t->storage.get(), storage);
}

class RestoreWritten : public ::testing::TestWithParam<int64_t> {};

TEST_P(RestoreWritten, PutsBackValuesAndCountAndLaterWritesCountPastEveryEarlierCount) {
  if (GetParam() != 0) REQUIRE_TWO_GPUS();
  Owned t = values(GetParam());
  Owned kept(values());  // the values on the host
  t->fill_(5.0f);
  // If the count was v before the first fill, it is v + 1 here and v + 3 after the next two fills.
  // The restore goes back to v + 1, yet the following write has to exceed v + 3.
  const int64_t count = t->write_version();
  Owned alias(t->alias());
  t->fill_(7.0f);
  t->fill_(8.0f);
  const int64_t highest = t->write_version();
  Owned five(Tensor::full_with_dtypes<double>({2, 2}, 5.0, 0, kelto::kFloat64));

  t->restore_written(five.get(), count);
  EXPECT_EQ(t->write_version(), count);
  // The restore writes into the shared elements, so the alias sees the old values as well.
  EXPECT_EQ(host_values(alias.get()), (std::vector<double>{5, 5, 5, 5}));
  // A count given out since the one restored never comes back: it stood for other values.
  t->fill_(9.0f);
  const int64_t after_nine = t->write_version();
  EXPECT_GT(after_nine, highest);
  EXPECT_EQ(alias->write_version(), after_nine);
  // Elements a handle takes on in place of shared ones continue from there too.
  Owned other(t->alias());
  t->transpose_inplace_templates();
  const int64_t after_transpose = t->write_version();
  EXPECT_GT(after_transpose, after_nine);
  // The count handed in may be any earlier one, here one given out before the transpose, and the
  // write after it must still pass the transpose's count.
  t->restore_written(kept.get(), highest);
  EXPECT_EQ(host_values(t.get()), (std::vector<double>{1, 2, 3, 4}));
  t->fill_(1.0f);
  EXPECT_GT(t->write_version(), after_transpose);
}

// A plain TEST, so it runs once and is not repeated per device.
TEST(RestoreWritten, ElementsAHandleMovesAwayWithContinueFromTheHighestCount) {
  REQUIRE_TWO_GPUS();
  Owned t = values();
  Owned kept(values());
  t->fill_(5.0f);
  t->fill_(6.0f);
  const int64_t highest = t->write_version();
  t->restore_written(kept.get(), highest - 1);
  // Without this second handle the move would keep the same storage object, and the carrying over
  // of the highest count would not be tested.
  Owned left_behind(t->alias());
  t->toGPU(1000);
  t->fill_(7.0f);
  // The restore uses up a count of its own, highest + 1, so the fill after it must reach at least
  // highest + 2.
  EXPECT_GT(t->write_version(), highest + 1);  // past the restore's own write too
  EXPECT_EQ(left_behind->write_version(), highest - 1);
}

TEST_P(RestoreWritten, RefusesALaterCountAndOtherValues) {
  if (GetParam() != 0) REQUIRE_TWO_GPUS();
  Owned t = values(GetParam());
  t->fill_(5.0f);
  const int64_t count = t->write_version();
  Owned same(values());
  Owned narrower(same->astype(kelto::kFloat32));
  Owned longer(Tensor::arange(1, 6, 1, 0, kelto::kFloat64));
  // Four separate grounds for refusal: a count later than the current one, a negative count,
  // another dtype with equal values, and five elements instead of four. Values and count must be
  // unchanged afterwards, so the checks have to come before any write.
  EXPECT_THROW(t->restore_written(same.get(), count + 1), std::runtime_error);
  EXPECT_THROW(t->restore_written(same.get(), -1), std::runtime_error);
  EXPECT_THROW(t->restore_written(narrower.get(), count), std::runtime_error);
  EXPECT_THROW(t->restore_written(longer.get(), count), std::runtime_error);
  EXPECT_EQ(t->write_version(), count);
  EXPECT_EQ(host_values(t.get()), (std::vector<double>{5, 5, 5, 5}));
}

INSTANTIATE_TEST_SUITE_P(Tensor, RestoreWritten, ::testing::Values(int64_t{0}, int64_t{1000}),
                         [](const auto& info) { return std::string(info.param == 0 ? "host" : "gpu"); });

}  // namespace
