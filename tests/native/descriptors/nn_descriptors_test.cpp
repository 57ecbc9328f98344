/*
 * Checks the size arithmetic of the convolution, transposed convolution and pooling descriptors,
 * and what their builds accept. Tables first pin the static rules for output extents and pads;
 * later tables run whole builds and compare the output shape, the expanded pads and the workspace
 * or window count. The remaining tests cover refusals and the state a descriptor keeps afterwards.
 * A build leaves a raw output tensor in the descriptor, and the tests take ownership of it before
 * building again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "descriptors/descriptor_pool2D.h"
#include "support/nn_test_util.h"

namespace {

using nn_test::error_of;
using nn_test::make;

// One row of an extent table for a single axis, shared by the three descriptor types so that their
// rules can be compared.
struct TextRule {
  const char* padding;
  int in, kernel, stride, dilation, expected;
};

class ConvTextRule : public ::testing::TestWithParam<TextRule> {};
TEST_P(ConvTextRule, GivesTheTableExtent) {
  const TextRule& c = GetParam();
  EXPECT_EQ(ConvolDescriptor::compute_output(c.padding, c.in, c.kernel, c.stride, c.dilation), c.expected);
}
// The modes same and zeros divide the input by the stride and round up, without using the kernel:
// 7 / 2 gives 4 and 5 / 2 gives 3. The modes valid and none subtract the kernel first: (7 - 3) / 2
// + 1 = 3. Dilation 2 widens a kernel of 3 to 5, so 7 - 5 + 1 = 3. A kernel larger than the input
// gives 2 - 3 + 1 = 0, returned as a plain number rather than an error.
INSTANTIATE_TEST_SUITE_P(Cases, ConvTextRule,
                         ::testing::Values(TextRule{"same", 7, 3, 2, 1, 4}, TextRule{"valid", 7, 3, 2, 1, 3},
                                           TextRule{"valid", 7, 3, 1, 2, 3}, TextRule{"zeros", 5, 2, 2, 1, 3},
                                           TextRule{"none", 2, 3, 1, 1, 0}));

class PoolTextRule : public ::testing::TestWithParam<TextRule> {};
TEST_P(PoolTextRule, GivesTheTableExtent) {
  const TextRule& c = GetParam();
  EXPECT_EQ(PoolDescriptor::compute_output(std::string(c.padding), c.in, c.kernel, c.stride, c.dilation), c.expected);
}
// The rows repeat convolution cases with dilation 1 and expect the same extents, so the two text
// rules must agree on them.
INSTANTIATE_TEST_SUITE_P(Cases, PoolTextRule,
                         ::testing::Values(TextRule{"same", 7, 3, 2, 1, 4}, TextRule{"valid", 7, 3, 2, 1, 3},
                                           TextRule{"zeros", 5, 2, 2, 1, 3}, TextRule{"none", 2, 3, 1, 1, 0}));

class ConvTTextRule : public ::testing::TestWithParam<TextRule> {};
TEST_P(ConvTTextRule, GivesTheTableExtent) {
  const TextRule& c = GetParam();
  EXPECT_EQ(ConvolDescriptorT2D::_compute_output(c.padding, c.in, c.kernel, c.stride, c.dilation), c.expected);
}
// A transposed convolution grows its input: same gives 4 * 2 = 8 and valid gives (4 - 1) * 2 + 3 =
// 9. Neither custom nor zeros has a text rule here, and they return 0 and -1, which are not usable
// extents.
INSTANTIATE_TEST_SUITE_P(Cases, ConvTTextRule,
                         ::testing::Values(TextRule{"same", 4, 3, 2, 1, 8}, TextRule{"valid", 4, 3, 2, 1, 9},
                                           TextRule{"valid", 4, 3, 1, 1, 6}, TextRule{"custom", 4, 3, 1, 1, 0},
                                           TextRule{"zeros", 4, 3, 1, 1, -1}));

// Like TextRule, but with the pads given as numbers before and after the axis.
struct PadRule {
  int pad_before, pad_after, in, kernel, stride, dilation, expected;
};

class ExplicitPadRule : public ::testing::TestWithParam<PadRule> {};
TEST_P(ExplicitPadRule, ConvTruncatesTheIntegerQuotient) {
  const PadRule& c = GetParam();
  EXPECT_EQ(ConvolDescriptor::compute_output(std::vector<int>{c.pad_before, c.pad_after}, c.in, c.kernel, c.stride,
                                             c.dilation),
            c.expected);
}
// The first row is (7 + 2 - 3) / 2 + 1 = 4. In the second, -1 / 2 truncates toward zero in integer
// division, so the result is 0 + 1 = 1; with stride 1 the same sizes give -1 + 1 = 0.
INSTANTIATE_TEST_SUITE_P(Cases, ExplicitPadRule,
                         ::testing::Values(PadRule{1, 1, 7, 3, 2, 1, 4}, PadRule{0, 0, 2, 3, 2, 1, 1},
                                           PadRule{0, 0, 2, 3, 1, 1, 0}));

// Pooling divides in floating point and truncates after adding 1, so it differs from the
// convolution rule when the kernel exceeds the input. The first two rows divide evenly: 6 / 2 + 1
// = 4 and 2 / 2 + 1 = 2.
TEST(PoolExplicitPadRule, TruncatesTheSinglePrecisionValue) {
  EXPECT_EQ(PoolDescriptor::compute_output(1, 1, 7, 3, 2, 1), 4);
  EXPECT_EQ(PoolDescriptor::compute_output(0, 0, 4, 2, 2, 1), 2);
  EXPECT_EQ(PoolDescriptor::compute_output(0, 0, 2, 3, 2, 1), 0);  // -0.5 + 1, where integer division gives 1
}

TEST(ConvTExplicitPadRule, GrowsTheInput) {
  // The first result is (4 - 1) * 2 + 3 - 2 = 7, the pads being taken off the output. Without
  // pads, dilation 2 widens the kernel to 5 and gives (4 - 1) * 2 + 5 = 11.
  EXPECT_EQ(ConvolDescriptorT2D::_compute_output(std::vector<int>{1, 1}, 4, 3, 2, 1), 7);
  EXPECT_EQ(ConvolDescriptorT2D::_compute_output(std::vector<int>{0, 0}, 4, 3, 2, 2), 11);
}

TEST(ComputePadding, PutsTheLargerHalfFirst) {
  using V = std::vector<int>;
  // The total pad is (output - 1) * stride + widened kernel - input. Here that is 3 * 2 + 3 - 7 =
  // 2, split as 1 and 1; the next row has a total of 1, which goes in front. Dilation 2 gives 4 +
  // 5 - 5 = 4, hence 2 and 2.
  EXPECT_EQ(ConvolDescriptor::compute_padding(4, 7, 3, 2, "same", true, 1), (V{1, 1}));
  EXPECT_EQ(ConvolDescriptor::compute_padding(5, 5, 2, 1, "same", true, 1), (V{1, 0}));
  EXPECT_EQ(ConvolDescriptor::compute_padding(5, 5, 3, 1, "same", true, 2), (V{2, 2}));
  // The total is 0 + 3 - 9 = -6, which is held at zero instead of becoming a negative pad.
  EXPECT_EQ(ConvolDescriptor::compute_padding(1, 9, 3, 1, "same", true, 1), (V{0, 0}));
  // The flag picks the half of a paired mode: true reads the row mode and false the column mode.
  // With false, same,none gives no pads, where same would have given 1 and 1.
  EXPECT_EQ(ConvolDescriptor::compute_padding(5, 5, 3, 1, "same,none", false, 1), (V{0, 0}));
  EXPECT_EQ(PoolDescriptor::compute_padding(4, 7, 3, 2, "same", true), (V{1, 1}));
  EXPECT_EQ(PoolDescriptor::compute_padding(5, 5, 2, 1, "same", true), (V{1, 0}));
  EXPECT_EQ(PoolDescriptor::compute_padding(7, 9, 9, 1, "same,none", false), (V{0, 0}));
  // The transposed rule takes the output first but swaps the roles: (input - 1) * stride + kernel
  // - output. Kernels of 4, 3 and 2 give totals of 2, 1 and 0.
  EXPECT_EQ(ConvolDescriptorT2D::_compute_padding(8, 4, 4, 2, "same", true), (V{1, 1}));
  EXPECT_EQ(ConvolDescriptorT2D::_compute_padding(8, 4, 3, 2, "same", true), (V{1, 0}));
  EXPECT_EQ(ConvolDescriptorT2D::_compute_padding(8, 4, 2, 2, "same", true), (V{0, 0}));
  EXPECT_EQ(ConvolDescriptorT2D::_compute_padding(8, 4, 2, 2, "valid", true), (V{0, 0}));
  // An unsupported mode yields a single -1 instead of a pair, so a caller cannot assume two
  // entries without checking the mode.
  EXPECT_EQ(ConvolDescriptorT2D::_compute_padding(8, 4, 2, 2, "zeros", true), (V{-1}));
  // Inverts the extent rule. Several inputs share one output, and in both rows the largest is
  // returned: 7 and 8 both give 4 under same, and both give 3 under valid with a kernel of 3.
  EXPECT_EQ(ConvolDescriptor::compute_input("same", 4, 3, 2, 1), 8);
  EXPECT_EQ(ConvolDescriptor::compute_input("valid", 3, 3, 2, 1), 8);
}

TEST(ConvolDescriptor, ConstructorRefusesBadArguments) {
  // A match at position 0 means the message starts with this text; the rest of the location is
  // left open.
  EXPECT_EQ(error_of([] { ConvolDescriptor d(4, {3}, {1, 1}, "same", {}, 1, {1, 1}, true, 0); })
                .rfind("Kelto runtimeError: Kernels must have 2 dimensions ( FILE: src/descriptors/descriptor_conv2D.cpp. "
                       "LINE: ",
                       0),
            0u);
  EXPECT_NE(error_of([] { ConvolDescriptor d(4, {3, 3}, {1}, "same", {}, 1, {1, 1}, true, 0); })
                .find("Strides must have 2 dimensions"),
            std::string::npos);
  // Padding names are case sensitive, so Same is refused although same is valid.
  EXPECT_NE(error_of([] { ConvolDescriptor d(4, {3, 3}, {1, 1}, "Same", {}, 1, {1, 1}, true, 0); })
                .find("Incorrect padding type (Same) ( FILE: src/descriptors/descriptor_conv2D.cpp. LINE: "),
            std::string::npos);
}

// Output extents and pads of a convolution build, one row per padding mode.
struct ConvBuild {
  const char* padding;
  // Read by custom alone, as one value per axis; the other modes leave it empty.
  std::vector<int> pads;
  std::vector<int64_t> input;  // N, C, H, W
  std::vector<int> kernel, strides, dilation;
  int64_t rows, cols;
  // Four entries, two for the rows and then two for the columns, so custom pads {1, 2} become {1,
  // 1, 2, 2}.
  std::vector<int> built_pads;
};

class ConvBuildTable : public ::testing::TestWithParam<ConvBuild> {};
TEST_P(ConvBuildTable, SetsExtentsPadsAndWorkspace) {
  const ConvBuild& c = GetParam();
  const int filters = 16;
  ConvolDescriptor d(filters, c.kernel, c.strides, c.padding, c.pads, 1, c.dilation, true, 0);
  auto x = make(c.input, kelto::kFloat32);
  auto w = make({filters, c.input[1], c.kernel[0], c.kernel[1]}, kelto::kFloat32);
  // The first round grows custom pads from two entries to four. The second must find them already
  // expanded and leave them as they are.
  for (int round = 0; round < 2; ++round) {  // a rebuild is stable
    d.build_dynamic_templates(w.get(), nullptr, x.get());
    // Takes over the raw output, which is freed at the end of the round, before the next build
    // sets a new one.
    std::unique_ptr<Tensor> out(d.output);
    EXPECT_EQ(out->shape, (std::vector<int64_t>{c.input[0], filters, c.rows, c.cols}));
    EXPECT_EQ(d.pads, c.built_pads);
    EXPECT_TRUE(d.pads_expanded);
    // The workspace holds one unrolled window per output position, with no factor for the batch:
    // the zeros row has a batch of 2 and still needs 4 * 4 * 3 * 3 * 2 = 288 elements.
    EXPECT_EQ(d.cpu_workspace->numel, c.rows * c.cols * c.kernel[0] * c.kernel[1] * c.input[1]);
  }
}
// The rows reach the extents through different rules. Under same,none, 5 rows stay 5 with pads 1
// and 1, while 6 columns shrink to 6 - 3 + 1 = 4. The custom row gives 8 + 2 - 3 + 1 = 8 and 8 + 4
// - 3 + 1 = 10. In the last row a kernel of 3 by 1 over a single column covers the one-dimensional
// case, with dilation 2 giving 10 - 5 + 1 = 6 rows.
INSTANTIATE_TEST_SUITE_P(
    Modes, ConvBuildTable,
    ::testing::Values(ConvBuild{"same", {}, {1, 3, 8, 8}, {3, 3}, {1, 1}, {1, 1}, 8, 8, {1, 1, 1, 1}},
                      ConvBuild{"zeros", {}, {2, 2, 7, 7}, {3, 3}, {2, 2}, {1, 1}, 4, 4, {1, 1, 1, 1}},
                      ConvBuild{"valid", {}, {1, 2, 7, 6}, {3, 3}, {2, 1}, {1, 1}, 3, 4, {0, 0, 0, 0}},
                      ConvBuild{"none", {}, {1, 2, 7, 7}, {3, 3}, {1, 1}, {2, 2}, 3, 3, {0, 0, 0, 0}},
                      ConvBuild{"same,none", {}, {1, 1, 5, 6}, {3, 3}, {1, 1}, {1, 1}, 5, 4, {1, 1, 0, 0}},
                      ConvBuild{"none,same", {}, {1, 1, 5, 6}, {3, 3}, {1, 1}, {1, 1}, 3, 6, {0, 0, 1, 1}},
                      ConvBuild{"custom", {1, 2}, {1, 3, 8, 8}, {3, 3}, {1, 1}, {1, 1}, 8, 10, {1, 1, 2, 2}},
                      ConvBuild{"valid", {}, {2, 4, 10, 1}, {3, 1}, {1, 1}, {2, 1}, 6, 1, {0, 0, 0, 0}}));

TEST(ConvolDescriptor, BuildRefusals) {
  auto x = make({1, 3, 8, 8}, kelto::kFloat32);
  auto w = make({4, 3, 2, 2}, kelto::kFloat32);
  // An even kernel at stride 1 needs a total pad of 7 + 2 - 8 = 1, which cannot be split evenly.
  ConvolDescriptor even(4, {2, 2}, {1, 1}, "same", {}, 1, {1, 1}, true, 0);
  EXPECT_EQ(error_of([&] { even.build_dynamic_templates(w.get(), nullptr, x.get()); }),
            "Kelto runtimeError: Not Support asymmetric padding.Please set equal padding scalar for Conv2D");

  auto w3 = make({4, 3, 3, 3}, kelto::kFloat32);
  // Stride 2 gives an odd total with an odd kernel as well: 3 * 2 + 3 - 8 = 1. Whether same works
  // therefore depends on the input size too, since 7 rows would need a total of 2.
  ConvolDescriptor strided(4, {3, 3}, {2, 2}, "same", {}, 1, {1, 1}, true, 0);
  EXPECT_NE(error_of([&] { strided.build_dynamic_templates(w3.get(), nullptr, x.get()); }).find("asymmetric"),
            std::string::npos);

  auto x64 = make({1, 3, 8, 8}, kelto::kFloat64);
  ConvolDescriptor d(4, {3, 3}, {1, 1}, "same", {}, 1, {1, 1}, true, 0);
  EXPECT_EQ(error_of([&] { d.build_dynamic_templates(w3.get(), nullptr, x64.get()); }),
            "Kelto runtimeError: Parameters and input should have same data type. Got input: 7 w: 6");
  // The float weights differ in type from this input as well, so the message shows that the
  // integer check comes before the comparison of types.
  auto xi = make({1, 3, 8, 8}, kelto::kInt64);
  ConvolDescriptor fresh(4, {3, 3}, {1, 1}, "same", {}, 1, {1, 1}, true, 0);
  EXPECT_EQ(error_of([&] { fresh.build_dynamic_templates(w3.get(), nullptr, xi.get()); }),
            "Kelto runtimeError: Only Float or Complex type input is valid for Conv().");
  // A refused input must leave the descriptor as constructed, with no recorded row count, so it
  // can still be used for a later build.
  EXPECT_TRUE(fresh.is_dynamic);
  EXPECT_EQ(fresh._input_rows, 0);
  auto x3 = make({3, 8, 8}, kelto::kFloat32);
  EXPECT_NE(error_of([&] { fresh.build_dynamic_templates(w3.get(), nullptr, x3.get()); })
                .find("Tensors should be 4D for Conv2D, should be 3D for Conv1D. ( FILE: "),
            std::string::npos);
}

TEST(ConvolDescriptor, NonPositiveOutputRefusesSilently) {
  auto x = make({1, 1, 2, 2}, kelto::kFloat32);
  auto w = make({1, 1, 3, 3}, kelto::kFloat32);
  ConvolDescriptor d(1, {3, 3}, {1, 1}, "valid", {}, 1, {1, 1}, true, 0);
  testing::internal::CaptureStderr();
  // The extent is 2 - 3 + 1 = 0. The failure must reach the caller as an exception alone, with
  // nothing written to standard error.
  const std::string error = error_of([&] { d.build_dynamic_templates(w.get(), nullptr, x.get()); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(error.find("Invalid output shape ( FILE: src/descriptors/descriptor_conv2D.cpp"), std::string::npos);
}

// Zero strides, kernel sizes or group counts never reach a kernel.
TEST(ConvolDescriptor, RefusesDegenerateGeometry) {
  auto x = make({1, 4, 6, 6}, kelto::kFloat32);
  struct Case {
    std::vector<int> kernel, strides, dilation;
    int groups;
  };
  // In order: a zero stride, a zero dilation, zero groups, and 3 groups that divide the 6 filters
  // but not the 4 input channels.
  for (const Case& c : {Case{{3, 3}, {0, 1}, {1, 1}, 1}, Case{{3, 3}, {1, 1}, {0, 1}, 1},
                        Case{{3, 3}, {1, 1}, {1, 1}, 0}, Case{{3, 3}, {1, 1}, {1, 1}, 3}}) {
    ConvolDescriptor d(6, c.kernel, c.strides, "valid", {}, c.groups, c.dilation, true, 0);
    auto w = make({6, 4, 3, 3}, kelto::kFloat32);
    EXPECT_NE(error_of([&] { d.build_dynamic_templates(w.get(), nullptr, x.get()); }), "<no error>");
    // A refusal must come before the output is allocated, as nothing here would free it.
    EXPECT_EQ(d.output, nullptr);
  }
  ConvolDescriptor wrong_weight(6, {3, 3}, {1, 1}, "valid", {}, 2, {1, 1}, true, 0);
  auto w = make({6, 4, 3, 3}, kelto::kFloat32);  // should be [6, 2, 3, 3]
  EXPECT_NE(error_of([&] { wrong_weight.build_dynamic_templates(w.get(), nullptr, x.get()); }).find("weight"),
            std::string::npos);
}

// A custom build that fails after expanding its pads leaves a record the next
// build reads correctly.
TEST(ConvolDescriptor, FailedCustomBuildDoesNotCorruptTheNext) {
  ConvolDescriptor d(1, {3, 3}, {1, 1}, "custom", {0, 0}, 1, {1, 1}, true, 0);
  auto w = make({1, 1, 3, 3}, kelto::kFloat32);
  auto tiny = make({1, 1, 2, 2}, kelto::kFloat32);
  testing::internal::CaptureStderr();
  // The 2 by 2 input gives 2 - 3 + 1 = 0 and fails. The same descriptor must then accept a 5 by 5
  // input, giving 3 by 3, with four zero pads rather than a list expanded twice.
  EXPECT_NE(error_of([&] { d.build_dynamic_templates(w.get(), nullptr, tiny.get()); }).find("Invalid output shape"),
            std::string::npos);
  testing::internal::GetCapturedStderr();
  auto x = make({1, 1, 5, 5}, kelto::kFloat32);
  d.build_dynamic_templates(w.get(), nullptr, x.get());
  std::unique_ptr<Tensor> out(d.output);
  EXPECT_EQ(out->shape, (std::vector<int64_t>{1, 1, 3, 3}));
  EXPECT_EQ(d.pads, (std::vector<int>{0, 0, 0, 0}));
}

TEST(ConvolDescriptor, EnableDistributedNeedsABuild) {
  ConvolDescriptor d(2, {3, 3}, {1, 1}, "same", {}, 1, {1, 1}, true, 0);
  // Before a build there are no weights to take a shape from, so the call must raise an error.
  EXPECT_NE(error_of([&] { d.enable_distributed(); }), "<no error>");
  auto x = make({1, 3, 5, 5}, kelto::kFloat64);
  auto w = make({2, 3, 3, 3}, kelto::kFloat64);
  d.build_dynamic_templates(w.get(), nullptr, x.get());
  std::unique_ptr<Tensor> out(d.output);
  d.enable_distributed();
  // The accumulators are raw pointers that the test takes over. The one for the weights follows
  // their shape and type, here kFloat64, and the one for the bias holds a zero per filter.
  std::unique_ptr<Tensor> acc_w(d.acc_weight_grad), acc_b(d.acc_bias_grad);
  EXPECT_EQ(acc_w->shape, (std::vector<int64_t>{2, 3, 3, 3}));
  EXPECT_EQ(acc_w->dtype, kelto::kFloat64);
  EXPECT_EQ(nn_test::values(acc_b.get()), (std::vector<double>{0, 0}));
}

// Has no dilation column, because the table builds with dilation 1 throughout.
struct ConvTBuild {
  const char* padding;
  std::vector<int> pads;
  std::vector<int64_t> input;
  std::vector<int> kernel, strides;
  int64_t rows, cols;
  std::vector<int> built_pads;
};

class ConvTBuildTable : public ::testing::TestWithParam<ConvTBuild> {};
TEST_P(ConvTBuildTable, SetsExtentsPadsAndWorkspace) {
  const ConvTBuild& c = GetParam();
  const int filters = 4;
  ConvolDescriptorT2D d(filters, c.kernel, c.strides, c.padding, c.pads, 1, {1, 1}, true, 0);
  auto x = make(c.input, kelto::kFloat32);
  // The first two weight axes are swapped against the convolution: input channels come first, then
  // filters.
  auto w = make({c.input[1], filters, c.kernel[0], c.kernel[1]}, kelto::kFloat32);
  for (int round = 0; round < 2; ++round) {
    d.build_dynamic_templates(w.get(), nullptr, x.get());
    std::unique_ptr<Tensor> out(d.output);
    EXPECT_EQ(out->shape, (std::vector<int64_t>{c.input[0], filters, c.rows, c.cols}));
    EXPECT_EQ(d.pads, c.built_pads);
    // The workspace is sized by the input plane and the filters, whereas the convolution uses the
    // output plane and the input channels. The first row needs 5 * 5 * 3 * 3 * 4 = 900 elements,
    // again without a batch factor.
    EXPECT_EQ(d.cpu_workspace->numel, c.input[2] * c.input[3] * c.kernel[0] * c.kernel[1] * filters);
  }
}
// Under same with kernel 2 and stride 2, the extents 3 and 4 double to 6 and 8 with no pads
// needed. The custom row pads the rows alone: 3 * 2 + 3 - 2 = 7 rows against 9 columns.
INSTANTIATE_TEST_SUITE_P(Modes, ConvTBuildTable,
                         ::testing::Values(ConvTBuild{"same", {}, {2, 3, 5, 5}, {3, 3}, {1, 1}, 5, 5, {1, 1, 1, 1}},
                                           ConvTBuild{"same", {}, {1, 2, 3, 4}, {2, 2}, {2, 2}, 6, 8, {0, 0, 0, 0}},
                                           ConvTBuild{"valid", {}, {1, 2, 4, 4}, {3, 3}, {2, 2}, 9, 9, {0, 0, 0, 0}},
                                           ConvTBuild{"custom", {1, 0}, {1, 1, 4, 4}, {3, 3}, {2, 2}, 7, 9,
                                                      {1, 1, 0, 0}}));

TEST(ConvolDescriptorT2D, BuildRefusals) {
  auto x = make({1, 2, 4, 4}, kelto::kFloat32);
  auto w = make({2, 4, 3, 3}, kelto::kFloat32);
  // The output is 8, so the total pad is 3 * 2 + 3 - 8 = 1, which has no even split.
  ConvolDescriptorT2D odd(4, {3, 3}, {2, 2}, "same", {}, 1, {1, 1}, true, 0);
  EXPECT_EQ(error_of([&] { odd.build_dynamic_templates(w.get(), nullptr, x.get()); }),
            "Kelto runtimeError: Not Support asymmetric padding.Please set equal padding value for ConvT2D");
  // The constructor accepts zeros, so the refusal comes from build, where the text rule gives an
  // extent of -1.
  ConvolDescriptorT2D zeros(4, {3, 3}, {1, 1}, "zeros", {}, 1, {1, 1}, true, 0);
  testing::internal::CaptureStderr();
  EXPECT_NE(error_of([&] { zeros.build_dynamic_templates(w.get(), nullptr, x.get()); }).find("Invalid output shape"),
            std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto xi = make({1, 2, 4, 4}, kelto::kInt32);
  ConvolDescriptorT2D d(4, {3, 3}, {1, 1}, "same", {}, 1, {1, 1}, true, 0);
  EXPECT_EQ(error_of([&] { d.build_dynamic_templates(w.get(), nullptr, xi.get()); }),
            "Kelto runtimeError: Only Float or Complex type input is valid for ConvT2D().");
  EXPECT_EQ(d._input_rows, 0);
  // Dilation in a text mode would make the fold step outside the input plane.
  ConvolDescriptorT2D dilated(4, {3, 3}, {1, 1}, "valid", {}, 1, {2, 2}, true, 0);
  EXPECT_NE(error_of([&] { dilated.build_dynamic_templates(w.get(), nullptr, x.get()); }), "<no error>");
}

TEST(PoolDescriptor, Constructors) {
  // Whole messages are compared in these pooling tests, location text included, so the expected
  // strings must change along with that text.
  EXPECT_EQ(error_of([] { PoolDescriptor d({2}, {2, 2}, std::vector<int>{0, 0}, 0); }),
            "Kelto runtimeError: Pooling Kernels must have 2 dimensions ( FILE: src/descriptors/descriptor_pool2D. "
            "LINE: 31. FUNC: PoolDescriptor\n)");
  EXPECT_EQ(error_of([] { PoolDescriptor d({2, 2}, {2}, std::vector<int>{0, 0}, 0); }),
            "Kelto runtimeError: Strides must have 2 dimensions ( FILE: src/descriptors/descriptor_pool2D. LINE: 32. "
            "FUNC: PoolDescriptor\n)");
  // The text constructor refuses custom, because explicit pads are passed through the constructor
  // that takes a list.
  EXPECT_EQ(error_of([] { PoolDescriptor d({2, 2}, {2, 2}, std::string("custom"), 0); }),
            "Kelto runtimeError: Incorrect padding type (PoolDescriptor::PoolDescriptor)");
}

struct PoolBuild {
  const char* padding;
  std::vector<int> pads;
  std::vector<int64_t> input;
  std::vector<int> kernel, strides;
  int64_t rows, cols;
  std::vector<int> built_pads;
};

class PoolBuildTable : public ::testing::TestWithParam<PoolBuild> {};
TEST_P(PoolBuildTable, SetsExtentsPadsAndWindowCount) {
  const PoolBuild& c = GetParam();
  // The two constructors are split by mode: numeric pads for custom rows and the mode name for the
  // others.
  std::unique_ptr<PoolDescriptor> d(std::string(c.padding) == "custom"
                                        ? new PoolDescriptor(c.kernel, c.strides, c.pads, 0)
                                        : new PoolDescriptor(c.kernel, c.strides, std::string(c.padding), 0));
  // Set before the build, which then also creates the index tensors checked below.
  d->with_indices = true;
  auto x = make(c.input, kelto::kFloat32);
  for (int round = 0; round < 2; ++round) {
    d->build_dynamic_templates(x.get());
    std::unique_ptr<Tensor> out(d->output);
    EXPECT_EQ(out->shape, (std::vector<int64_t>{c.input[0], c.input[1], c.rows, c.cols}));
    EXPECT_EQ(d->pads, c.built_pads);
    // Counts the windows of one sample, leaving out the batch: the valid row has a batch of 2 and
    // expects 2 * 3 * 3 = 18.
    EXPECT_EQ(d->output_size, c.input[1] * c.rows * c.cols);
    EXPECT_EQ(d->argmax_rows->shape, out->shape);
  }
}
// The custom row gives (8 + 2 - 2) / 2 + 1 = 5 rows and (8 + 4 - 2) / 2 + 1 = 6 columns. In the
// zeros row a kernel of 1 with stride 2 needs a total of 2 * 2 + 1 - 6 = -1 for the rows, so the
// pads stay at 0.
INSTANTIATE_TEST_SUITE_P(Modes, PoolBuildTable,
                         ::testing::Values(PoolBuild{"custom", {1, 2}, {1, 3, 8, 8}, {2, 2}, {2, 2}, 5, 6, {1, 1, 2, 2}},
                                           PoolBuild{"valid", {}, {2, 2, 7, 7}, {3, 3}, {2, 2}, 3, 3, {0, 0, 0, 0}},
                                           PoolBuild{"same", {}, {1, 1, 7, 7}, {3, 3}, {2, 2}, 4, 4, {1, 1, 1, 1}},
                                           PoolBuild{"zeros", {}, {1, 1, 6, 5}, {1, 1}, {2, 2}, 3, 3, {0, 0, 0, 0}},
                                           PoolBuild{"none", {}, {1, 1, 4, 4}, {2, 2}, {2, 2}, 2, 2, {0, 0, 0, 0}}));

TEST(PoolDescriptor, BuildRefusalsAndIndexReuse) {
  // Kernel 2 at stride 1 over 5 needs a total pad of 4 + 2 - 5 = 1, which is refused as uneven.
  PoolDescriptor same({2, 2}, {1, 1}, std::string("same"), 0);
  auto x = make({1, 1, 5, 5}, kelto::kFloat32);
  EXPECT_EQ(error_of([&] { same.build_dynamic_templates(x.get()); }),
            "Kelto runtimeError: Not Support asymmetric padding.Please set equal padding scalar for Pooling");
  PoolDescriptor valid({3, 3}, {1, 1}, std::string("valid"), 0);
  auto small = make({1, 1, 2, 2}, kelto::kFloat32);
  testing::internal::CaptureStderr();
  EXPECT_EQ(error_of([&] { valid.build_dynamic_templates(small.get()); }),
            "Kelto runtimeError: Invalid output shape ( FILE: src/descriptors/descriptor_pool2D. LINE: 237. FUNC: "
            "build_dynamic_templates\n)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto x3 = make({1, 5, 5}, kelto::kFloat32);
  EXPECT_EQ(error_of([&] { valid.build_dynamic_templates(x3.get()); }),
            "Kelto runtimeError: Tensors are not 4D ( FILE: src/descriptors/descriptor_pool2D. LINE: 171. FUNC: "
            "build_dynamic_templates\n)");
  PoolDescriptor zero_stride({2, 2}, {0, 1}, std::string("valid"), 0);
  EXPECT_NE(error_of([&] { zero_stride.build_dynamic_templates(x.get()); }), "<no error>");

  PoolDescriptor d({2, 2}, {2, 2}, std::string("valid"), 0);
  d.with_indices = true;
  auto a = make({2, 1, 4, 4}, kelto::kFloat32);
  d.build_dynamic_templates(a.get());
  // The test frees the output itself, while the index tensors stay with the descriptor.
  delete d.output;
  Tensor* rows = d.argmax_rows;
  d.build_dynamic_templates(a.get());
  // A rebuild with the same shape must keep the same index tensor, not merely an equal one, hence
  // the pointer comparison.
  EXPECT_EQ(d.argmax_rows, rows);
  d.resize(2);
  EXPECT_EQ(d.output->shape[0], 2);
  delete d.output;
  auto b = make({3, 1, 4, 4}, kelto::kFloat32);
  d.build_dynamic_templates(b.get());
  // A batch of 3 no longer fits the index tensor made for 2, so the build must provide one with
  // the new extent.
  EXPECT_EQ(d.argmax_rows->shape[0], 3);
  delete d.output;
}

}  // namespace
