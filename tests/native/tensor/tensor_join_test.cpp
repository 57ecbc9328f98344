/*
 * Checks the functions that join tensors or regroup sequences, together with the gradients that
 * undo them. Operands mostly come from iota, which counts up from 0, so an element's value tells
 * where it came from. Packing turns a padded block into rows ordered by time step plus a count of
 * rows per step; unpacking and the packing gradient use those counts to put the rows back. A
 * parameterised suite then feeds counts that do not fit their operand or padded shape, on the host
 * and on device 1000, and expects a refusal before a result is allocated.
 */
#include <gtest/gtest.h>

#include "tensor/tensor_utils_join.h"
#include "support/test_helpers_shapes.h"

using shapes_test::contains;
using shapes_test::error_of;
using shapes_test::iota;
using shapes_test::values_of;

namespace {

using Ptr = std::unique_ptr<Tensor>;

TEST(Concat, JoinsAlongAnAxis) {
  auto a = iota({2, 3}), b = iota({4, 3}), c = iota({2, 5});
  Ptr rows(kelto::concat_templates({a.get(), b.get()}, 0));
  EXPECT_EQ(rows->shape, (std::vector<int64_t>{6, 3}));
  EXPECT_EQ(values_of<float>(rows.get())[6], 0);
  Ptr cols(kelto::concat_templates({a.get(), c.get()}, 1));
  EXPECT_EQ(cols->shape, (std::vector<int64_t>{2, 8}));
  // A joined row holds three elements of a and then five of c, so index 3 is c's first element and
  // index 8 begins a's second row.
  EXPECT_EQ(values_of<float>(cols.get())[3], 0);
  EXPECT_EQ(values_of<float>(cols.get())[8], 3);
  // With one operand the axis is not checked, so 7 passes. The result must be a separate copy,
  // since Ptr frees it while a still owns its own tensor.
  Ptr single(kelto::concat_templates({a.get()}, 7));
  EXPECT_NE(single.get(), a.get());
  EXPECT_EQ(values_of<float>(single.get()), values_of<float>(a.get()));
}

TEST(Concat, RefusesMismatchedOperands) {
  auto a = iota({2, 3}), d = iota({2, 4}), r3 = iota({2, 3, 1});
  EXPECT_TRUE(contains(error_of([] { kelto::concat_templates({}, 0); }), "Concat requires a minimum of one tensors"));
  EXPECT_TRUE(contains(error_of([&] { kelto::concat_templates({a.get(), d.get()}, 0); }),
                       "The dimensions across of all tensors must match (3!=4)"));
  EXPECT_TRUE(contains(error_of([&] { kelto::concat_templates({a.get(), r3.get()}, 0); }),
                       "The number of dimensions of all tensors must match (2!=3)"));
  // 4294967295 is -1 converted to unsigned. Concat refuses it as too large, while stacking takes
  // it as the last position.
  EXPECT_TRUE(contains(error_of([&] { kelto::concat_templates({a.get(), a.get()}, 4294967295u); }),
                       "input axis: 4294967295 is larger than max dim 2"));
  auto dbl = shapes_test::host_tensor<double>({2, 3}, {0, 0, 0, 0, 0, 0}, 7);
  EXPECT_TRUE(contains(error_of([&] { kelto::concat_templates({a.get(), dbl.get()}, 0); }), "same data type"));
}

struct StackCase {
  unsigned axis;
  std::vector<int64_t> shape;
};

class Stack : public ::testing::TestWithParam<StackCase> {};

TEST_P(Stack, InsertsTheNewAxis) {
  auto a = iota({2, 3});
  Ptr s(kelto::stack_templates({a.get(), a.get(), a.get(), a.get()}, GetParam().axis));
  EXPECT_EQ(s->shape, GetParam().shape);
}

// Stacking four tensors of shape {2, 3} inserts an extent of 4 at the axis. Axis 2, one past the
// operand's last axis, and 4294967295 both append it at the end.
INSTANTIATE_TEST_SUITE_P(Axes, Stack,
                         ::testing::Values(StackCase{0, {4, 2, 3}}, StackCase{1, {2, 4, 3}}, StackCase{2, {2, 3, 4}},
                                           StackCase{4294967295u, {2, 3, 4}}));

TEST(Stack, RefusesTooFewOrUnequalTensors) {
  auto a = iota({2, 3}), b = iota({3, 2});
  EXPECT_TRUE(contains(error_of([&] { kelto::stack_templates({a.get()}, 0); }), "Stack requires a minimum of two"));
  EXPECT_EQ(error_of([&] { kelto::stack_templates({a.get(), b.get()}, 0); }),
            "Kelto runtimeError: Inputs for stack() must have same shape");
  // Tensors without axes can be stacked too; the new axis becomes the only one.
  Tensor s0({}, 6), s1({}, 6);
  Ptr v(kelto::stack_templates({&s0, &s1}, 0));
  EXPECT_EQ(v->shape, (std::vector<int64_t>{2}));
}

TEST(Tile, RepeatsLikeNumpyAndRestoresTheOperand) {
  auto a = iota({2, 3});
  // Fewer repeats than axes are aligned to the last axis, so {2} acts as {1, 2} and doubles the
  // columns.
  Ptr t(kelto::tile_templates(a.get(), {2}));
  EXPECT_EQ(t->shape, (std::vector<int64_t>{2, 6}));
  EXPECT_EQ(values_of<float>(t.get()), (std::vector<float>{0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5}));
  // The operand's shape and strides must be the same after the call, and its shape also after the
  // refused call below.
  EXPECT_EQ(a->shape, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(a->strides, (std::vector<int32_t>{3, 1}));
  auto v = iota({3});
  // With more repeats than axes the operand is taken as {1, 3}, giving {2, 6}.
  Ptr t2(kelto::tile_templates(v.get(), {2, 2}));
  EXPECT_EQ(t2->shape, (std::vector<int64_t>{2, 6}));
  // rfind with position 0 returns 0 just when the text starts with the given prefix, so the
  // location that follows is not compared.
  EXPECT_EQ(error_of([&] { kelto::tile_templates(a.get(), {0}); }).rfind(
                "Kelto runtimeError: repeat time for tile should be greater than 0.  ( FILE:", 0),
            0u);
  EXPECT_EQ(a->shape, (std::vector<int64_t>{2, 3}));
}

TEST(TileGrad, SumsTheRepeatsBack) {
  auto g = iota({2, 6});
  // An operand of 3 tiled by {2, 2} appears four times in the 12 gradient values, so its first
  // element collects positions 0, 3, 6 and 9, giving 18.
  Ptr r(kelto::TileGrad_templates(g.get(), {3}, {2, 2}));
  EXPECT_EQ(r->shape, (std::vector<int64_t>{3}));
  EXPECT_EQ(values_of<float>(r.get()), (std::vector<float>{0 + 3 + 6 + 9, 1 + 4 + 7 + 10, 2 + 5 + 8 + 11}));
  auto gi = shapes_test::host_tensor<int32_t>({2, 6}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 4);
  Ptr ri(kelto::TileGrad_templates(gi.get(), {2, 3}, {2}));
  // Summing an int32 gradient widens the result to int64; twelve ones fall on six elements, two on
  // each.
  EXPECT_EQ(ri->dtype, 5);
  EXPECT_EQ(values_of<int64_t>(ri.get()), std::vector<int64_t>(6, 2));
  // An operand of 5 repeated twice would need 10 gradient values, but g holds 12.
  EXPECT_TRUE(contains(error_of([&] { kelto::TileGrad_templates(g.get(), {5}, {2}); }), "TileGrad() gradient holds"));
}

TEST(PadSequence, PadsTimeMajorAndBatchFirst) {
  auto s0 = iota({2, 4}), s1 = iota({3, 4});
  // The shorter sequence of two steps is filled up to three. With batch_first false the layout is
  // step, entry, feature, so a step spans 2 * 4 = 8 values.
  Ptr p(kelto::pad_sequence_templates({s0.get(), s1.get()}, false, -1));
  EXPECT_EQ(p->shape, (std::vector<int64_t>{3, 2, 4}));
  const auto v = values_of<float>(p.get());
  EXPECT_EQ(v[4 * 4 + 0], -1);  // step 2, entry 0 is padding
  EXPECT_EQ(v[1 * 8 + 4 + 3], 7);  // step 1, entry 1, feature 3
  Ptr bf(kelto::pad_sequence_templates({s0.get(), s1.get()}, true, 0));
  EXPECT_EQ(bf->shape, (std::vector<int64_t>{2, 3, 4}));
  // The padded result itself serves as the gradient, so the slice for entry 1, cut to the shape of
  // s1, must equal s1.
  Ptr g(kelto::pad_sequence_grad_templates(p.get(), false, s1.get(), 1));
  EXPECT_EQ(values_of<float>(g.get()), values_of<float>(s1.get()));
}

TEST(PackPadded, PacksByDistinctLengthsAndUnpacksBack) {
  auto padded = iota({3, 3, 2});  // [T, B, F]
  // Lengths {3, 2, 2} mean that three entries are alive at steps 0 and 1 and one at step 2. Both
  // views count seven rows: 3 + 2 + 2 and 3 + 3 + 1.
  auto [data, batch_sizes] = kelto::pack_padded_sequence_templates(padded.get(), {3, 2, 2}, false);
  Ptr d(data);
  EXPECT_EQ(batch_sizes, (std::vector<int>{3, 3, 1}));
  EXPECT_EQ(d->shape, (std::vector<int64_t>{7, 2}));
  // rows: t0 b0..b2, t1 b0..b2, t2 b0
  EXPECT_EQ(values_of<float>(d.get()), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  float pad = -5;
  // A total_length of 0 asks for no minimum. Below, 2 is refused because the longest sequence has
  // three steps.
  auto [unpacked, lengths] = kelto::pad_packed_sequence_templates(d.get(), batch_sizes, false, pad, 0);
  Ptr u(unpacked);
  EXPECT_EQ(lengths, (std::vector<int>{3, 2, 2}));
  const auto uv = values_of<float>(u.get());
  // Step 2 begins at 2 * 3 * 2 = 12 and holds one real entry; index 14 belongs to entry 1, which
  // has ended, so it is padding.
  EXPECT_EQ(uv[12], 12);
  EXPECT_EQ(uv[14], -5);
  float pad0 = 0;
  EXPECT_TRUE(contains(error_of([&] { kelto::pad_packed_sequence_templates(d.get(), batch_sizes, false, pad0, 2); }),
                       "Expected total_length to be at least the length of the longest\n"));
  // The gradient returns packed rows to their padded places and leaves zero where packing read
  // nothing, as at index 14.
  Ptr grad(kelto::pack_padded_sequence_grad_templates(d.get(), {3, 3, 2}, batch_sizes, false));
  const auto gv = values_of<float>(grad.get());
  EXPECT_EQ(gv[12], 12);
  EXPECT_EQ(gv[14], 0);
  EXPECT_TRUE(contains(error_of([&] { kelto::pack_padded_sequence_templates(padded.get(), {2, 3, 1}, false); }),
                       "sorted in decreasing order"));
  EXPECT_TRUE(contains(error_of([&] { kelto::pack_padded_sequence_templates(padded.get(), {3, 2}, false); }),
                       "one length per batch entry"));
  // A sequence of no steps would drop out of the batch; one past the padded axis would read beyond it.
  EXPECT_EQ(error_of([&] { kelto::pack_padded_sequence_templates(padded.get(), {2, 0, 0}, false); }),
            "pack_padded_sequence: every entry of lengths must be at least 1, got 0 at entry 1");
  EXPECT_EQ(error_of([&] { kelto::pack_padded_sequence_templates(padded.get(), {4, 2, 2}, false); }),
            "pack_padded_sequence: lengths may not exceed the padded time axis of 3 steps, got 4 at entry 0");
  // Bad lengths must arrive as std::invalid_argument, not merely with the right text.
  EXPECT_THROW(kelto::pack_padded_sequence_templates(padded.get(), {2, 0, 0}, false), std::invalid_argument);
}

// Batch sizes needing more rows than the operand has: their sum passes 2^31
// without wrapping, and the refusal precedes the result, whose shape here no
// memory could hold (an allocation would fail with another message).
struct OverrunCase {
  const char* name;
  std::vector<int64_t> operand_shape;
  // Calls the function under test on the operand; a result, should one be made, is freed at once.
  std::function<void(Tensor* operand)> run;
  // Stored without the common "Kelto runtimeError: " prefix, which the test adds.
  const char* message;
};

class PackedRowsOverrun : public ::testing::TestWithParam<std::tuple<OverrunCase, int>> {};

std::vector<OverrunCase> overrun_cases() {
  constexpr int kPastAnyMemory = 2147483647;  // steps of a padded result of petabytes
  const auto unpad = [](std::vector<int> batch_sizes, int total_length) {
    return [=](Tensor* data) mutable {
      float pad = 0;
      Ptr(kelto::pad_packed_sequence_templates(data, batch_sizes, false, pad, total_length).first);
    };
  };
  const auto pack_grad = [](std::vector<int64_t> input_size, std::vector<int> batch_sizes, bool batch_first) {
    return [=](Tensor* grad) {
      Ptr(kelto::pack_padded_sequence_grad_templates(grad, input_size, batch_sizes, batch_first));
    };
  };
  // 32768 steps of 65536 rows make 2^31, one more than a 32-bit int holds. In the two cases about
  // the padded shape the sizes add up to the gradient's three rows, so the row count passes and
  // the shape check must refuse. Sizes {2, -1} sum to 1, which would also fit, so the sign has to
  // be checked per step.
  return {
      {"unpad_rows_summing_to_2_pow_31", {2}, unpad(std::vector<int>(32768, 65536), kPastAnyMemory),
       "parse select index: the batch sizes need 2147483648 rows, the data has 2"},
      {"unpad_rows_past_the_data", {6, 2}, unpad({3, 3, 1}, kPastAnyMemory),
       "parse select index: the batch sizes need 7 rows, the data has 6"},
      {"grad_rows_summing_to_2_pow_31", {3, 2}, pack_grad({1 << 20, 1 << 20, 2}, std::vector<int>(32768, 65536), false),
       "parse select index: the batch sizes need 2147483648 rows, the gradient has 3"},
      {"grad_steps_past_the_shape", {3, 2}, pack_grad({2, 1 << 30, 1 << 20}, {1, 1, 1}, false),
       "parse select index: 3 batch sizes exceed the padded shape's 2 time steps"},
      {"grad_batch_past_the_batch_first_shape", {3, 2}, pack_grad({2, 1 << 30, 1 << 20}, {3}, true),
       "parse select index: batch size 3 at step 0 exceeds the padded shape's batch of 2"},
      {"grad_negative_batch_size", {3, 2}, pack_grad({1 << 30, 1 << 20, 2}, {2, -1}, false),
       "pack_padded_sequence_backward() needs batch sizes of at least 0, got -1 at step 1"},
  };
}

TEST_P(PackedRowsOverrun, IsRefusedBeforeTheResultIsMade) {
  const auto& [c, device] = GetParam();
#if defined(KELTO_GPU_OFF)
  // Builds without a GPU skip the device 1000 half of the suite instead of failing when the
  // operand is created.
  if (device != 0) GTEST_SKIP() << "no GPU in this build";
#endif
  Ptr operand(Tensor::zeros_with_dtypes(c.operand_shape, device, kelto::kInt16));
  const std::string error = error_of([&] { c.run(operand.get()); });
  EXPECT_EQ(error.rfind(std::string("Kelto runtimeError: ") + c.message, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, PackedRowsOverrun, ::testing::Combine(::testing::ValuesIn(overrun_cases()),
                                                                      ::testing::Values(0, 1000)),
                         [](const ::testing::TestParamInfo<std::tuple<OverrunCase, int>>& info) {
                           // GoogleTest needs unique names of letters, digits and underscores, so
                           // the device is added as a suffix to tell the two runs of a case apart.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == 0 ? "_host" : "_gpu");
                         });

}  // namespace
