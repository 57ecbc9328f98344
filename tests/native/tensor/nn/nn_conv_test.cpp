/*
 * Checks the CPU convolution kernels and the tensorNN calls above them against direct loops,
 * hand-worked values and numerical derivatives. The im2col, col2im and 3-D kernels work on raw
 * buffers, while the 2-D convolutions go through a descriptor: it is built from weight, bias and
 * input, run forward, then given gradient tensors before the gradient passes. The descriptor holds
 * plain pointers, so each test keeps its tensors alive and takes over the output. The error tests
 * change one descriptor step by step, so the order of their checks matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "hardware/cpu/nn/cpu_conv.h"
#include "hardware/cpu/nn/cpu_conv3d.h"
#include "hardware/cpu/nn/cpu_im2col.h"
#include "support/nn_test_util.h"
#include "tensor/nn/tensor_conv.h"

namespace {

using nn_test::error_of;
using nn_test::make;
using nn_test::TensorPtr;
using nn_test::values;

TEST(Im2col, OneByOneKernelCopiesTheImage) {
  const std::vector<float> image{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<float> columns(8, -1);
  cpu_im2col_kernel<float>(image.data(), 2, 2, 2, 1, 1, 0, 0, 1, 1, 1, 1, columns.data());
  EXPECT_EQ(columns, image);
}

TEST(Im2col, PaddingAndDilationPositions) {
  // 1 channel 3x3 holding 1..9, 3x3 kernel, pad 1: kernel row 0 starts with a
  // whole padded output row.
  std::vector<float> image{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // 9 kernel taps times 3 x 3 output positions. Tap (0, 0) reads the image one row up and one
  // column left of each output position, so output row 0 and column 0 hit the padding and give 0.
  std::vector<float> columns(81, -1);
  cpu_im2col_kernel<float>(image.data(), 1, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, columns.data());
  EXPECT_EQ(std::vector<float>(columns.begin(), columns.begin() + 9), (std::vector<float>{0, 0, 0, 0, 1, 2, 0, 4, 5}));
  // Dilation 2 reads positions 0, 2, 4 of a 5-wide row.
  std::vector<float> row{10, 11, 12, 13, 14};
  // The dilated kernel spans 2 * (3 - 1) + 1 = 5 columns, so it fits once and yields a single
  // value per tap.
  std::vector<float> taps(3, -1);
  cpu_im2col_kernel<float>(row.data(), 1, 1, 5, 1, 3, 0, 0, 1, 1, 1, 2, taps.data());
  EXPECT_EQ(taps, (std::vector<float>{10, 12, 14}));
}

TEST(Col2im, CountsCoveringWindowsAndDropsPadding) {
  // A 3x3 kernel fits a 5x5 image at 9 positions, with 9 taps each. Folding ones counts the
  // windows over a pixel: the corner has 1, the centre (index 12) 9, and index 2, in the middle of
  // the top row, 1 * 3 = 3.
  std::vector<double> ones(9 * 9, 1.0);
  std::vector<double> image(25, -1);
  cpu_col2im_kernel<double>(ones.data(), 1, 5, 5, 3, 3, 0, 0, 1, 1, 1, 1, image.data());
  EXPECT_EQ(image[0], 1);
  EXPECT_EQ(image[12], 9);
  EXPECT_EQ(image[2], 3);
  // Stride 2 with a 1x1 kernel writes every second row and column only.
  std::vector<double> four(4, 2.0);
  // Pixels that no window reaches must come out as 0 and not keep the -1, so col2im has to clear
  // the image before it adds.
  std::vector<double> sparse(9, -1);
  cpu_col2im_kernel<double>(four.data(), 1, 3, 3, 1, 1, 0, 0, 2, 2, 1, 1, sparse.data());
  EXPECT_EQ(sparse, (std::vector<double>{2, 0, 2, 0, 0, 0, 2, 0, 2}));
}

// Unfolding by the definition, one element at a time: out-of-image taps read 0.
struct UnfoldCase {
  int channels, height, width, kr, kc, pr, pc, sr, sc, dr, dc;
};

class UnfoldCases : public ::testing::TestWithParam<UnfoldCase> {};

TEST_P(UnfoldCases, Im2colAndCol2imMatchTheDefinition) {
  const UnfoldCase u = GetParam();
  // The dilated kernel spans dr * (kr - 1) + 1 rows and the division drops an incomplete last
  // step: height 6, kr 3, pr 2, sr 2, dr 1 gives (6 + 4 - 3) / 2 + 1 = 4.
  const int out_rows = (u.height + 2 * u.pr - (u.dr * (u.kr - 1) + 1)) / u.sr + 1;
  const int out_cols = (u.width + 2 * u.pc - (u.dc * (u.kc - 1) + 1)) / u.sc + 1;
  std::vector<float> image(static_cast<size_t>(u.channels) * u.height * u.width);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<float>(i + 1);
  const size_t count = static_cast<size_t>(u.channels) * u.kr * u.kc * out_rows * out_cols;
  std::vector<float> expected(count), columns(count, -1);
  std::vector<float> folded_expected(image.size(), 0.0f), folded(image.size(), -1);
  std::vector<float> weights(count);
  // Multiples of 0.5 this small add exactly in float, so the folded sums can be compared with
  // EXPECT_EQ whatever order the kernel adds them in.
  for (size_t i = 0; i < count; ++i) weights[i] = 0.5f + static_cast<float>(i % 7);
  // The loop nest follows the memory order of the columns: channel, kernel row, kernel column,
  // then output row and output column.
  size_t at = 0;
  for (int c = 0; c < u.channels; ++c)
    for (int i = 0; i < u.kr; ++i)
      for (int j = 0; j < u.kc; ++j)
        for (int oy = 0; oy < out_rows; ++oy)
          for (int ox = 0; ox < out_cols; ++ox, ++at) {
            const int y = -u.pr + i * u.dr + oy * u.sr, x = -u.pc + j * u.dc + ox * u.sc;
            if (y < 0 || y >= u.height || x < 0 || x >= u.width) {
              expected[at] = 0.0f;
              // The loop header still advances at, so a padded tap keeps its slot in the columns;
              // its weight is dropped from the folded image.
              continue;
            }
            const size_t pixel = (static_cast<size_t>(c) * u.height + y) * u.width + x;
            expected[at] = image[pixel];
            // Col2im is the reverse walk: each tap adds to the pixel that im2col read it from, and
            // overlapping windows accumulate there.
            folded_expected[pixel] += weights[at];
          }
  cpu_im2col_kernel<float>(image.data(), u.channels, u.height, u.width, u.kr, u.kc, u.pr, u.pc, u.sr, u.sc, u.dr,
                           u.dc, columns.data());
  EXPECT_EQ(columns, expected);
  cpu_col2im_kernel<float>(weights.data(), u.channels, u.height, u.width, u.kr, u.kc, u.pr, u.pc, u.sr, u.sc, u.dr,
                           u.dc, folded.data());
  EXPECT_EQ(folded, folded_expected);
}

// Strides that skip the row's edges, pads wider than the kernel (taps wholly in
// the padding on both sides), dilations past the image and one-column images;
// then unfolded rows one element wide (a 1-D convolution's layout): padded,
// strided and dilated down the column, with column taps in the padding on
// either side, and a kernel as wide as the image.
INSTANTIATE_TEST_SUITE_P(Geometries, UnfoldCases,
                         ::testing::Values(UnfoldCase{2, 5, 7, 3, 3, 1, 1, 1, 1, 1, 1},
                                           UnfoldCase{1, 6, 9, 3, 2, 2, 4, 2, 3, 1, 1},
                                           UnfoldCase{2, 4, 5, 2, 3, 3, 5, 1, 2, 2, 3},
                                           UnfoldCase{1, 3, 1, 3, 3, 1, 2, 1, 1, 1, 1},
                                           UnfoldCase{1, 4, 4, 2, 2, 0, 0, 3, 3, 3, 3},
                                           UnfoldCase{3, 2, 8, 1, 4, 0, 6, 1, 4, 1, 5},
                                           UnfoldCase{2, 9, 1, 3, 1, 1, 0, 1, 1, 1, 1},
                                           UnfoldCase{1, 10, 1, 3, 1, 4, 0, 2, 1, 3, 1},
                                           UnfoldCase{2, 7, 1, 2, 3, 2, 1, 3, 2, 1, 1},
                                           UnfoldCase{1, 6, 3, 3, 3, 1, 0, 1, 1, 2, 1}));

// Direct definition of a grouped, strided, dilated, padded convolution.
std::vector<double> reference_conv(const std::vector<double>& x, const std::vector<double>& w,
                                   const std::vector<double>& b, int N, int C, int H, int W, int F, int kh, int kw,
                                   int stride, int pad, int dilation, int groups, int Ho, int Wo) {
  std::vector<double> out(static_cast<size_t>(N) * F * Ho * Wo);
  // Channels per group. With C = 4, F = 6 and groups = 2, cg is 2 and fg is 3, so f = 4 falls in
  // group 1 and reads input channels 2 and 3.
  const int cg = C / groups, fg = F / groups;
  for (int n = 0; n < N; ++n)
    for (int f = 0; f < F; ++f)
      for (int oy = 0; oy < Ho; ++oy)
        for (int ox = 0; ox < Wo; ++ox) {
          double s = b.empty() ? 0 : b[f];
          const int g = f / fg;
          for (int c = 0; c < cg; ++c)
            for (int i = 0; i < kh; ++i)
              for (int j = 0; j < kw; ++j) {
                const int y = oy * stride - pad + i * dilation, xx = ox * stride - pad + j * dilation;
                if (y < 0 || y >= H || xx < 0 || xx >= W) continue;
                // x is indexed by the absolute channel g * cg + c, but w by c alone, since a
                // filter stores only its own group's channels. The kernel is applied without
                // flipping.
                s += x[((n * C + g * cg + c) * H + y) * W + xx] * w[((f * cg + c) * kh + i) * kw + j];
              }
          out[((n * F + f) * Ho + oy) * Wo + ox] = s;
        }
  return out;
}

struct ConvCase {
  int N, C, H, W, F, k, stride, pad, dilation, groups;
};

class ConvCases : public ::testing::TestWithParam<ConvCase> {
 protected:
  // Builds the record for x and runs the forward pass; returns the output.
  TensorPtr forward(ConvolDescriptor& d, Tensor* w, Tensor* b, Tensor* x) {
    d.build_dynamic_templates(w, b, x);
    tensorNN::Conv2D_forward_templates(&d);
    return TensorPtr(d.output);
  }
  ConvolDescriptor descriptor() const {
    const ConvCase& c = GetParam();
    return ConvolDescriptor(c.F, {c.k, c.k}, {c.stride, c.stride}, "custom", {c.pad, c.pad}, c.groups,
                            {c.dilation, c.dilation}, true, 0);
  }
};

TEST_P(ConvCases, ForwardMatchesTheDefinition) {
  const ConvCase& c = GetParam();
  const auto xv = nn_test::random_values(static_cast<size_t>(c.N * c.C * c.H * c.W), 1);
  const auto wv = nn_test::random_values(static_cast<size_t>(c.F * c.C / c.groups * c.k * c.k), 2);
  const auto bv = nn_test::random_values(static_cast<size_t>(c.F), 3);
  auto x = make({c.N, c.C, c.H, c.W}, kelto::kFloat64, xv);
  auto w = make({c.F, c.C / c.groups, c.k, c.k}, kelto::kFloat64, wv);
  auto b = make({c.F}, kelto::kFloat64, bv);
  ConvolDescriptor d = descriptor();
  TensorPtr out = forward(d, w.get(), b.get(), x.get());
  const int Ho = static_cast<int>(d._output_rows), Wo = static_cast<int>(d._output_cols);
  const auto expected = reference_conv(xv, wv, bv, c.N, c.C, c.H, c.W, c.F, c.k, c.k, c.stride, c.pad, c.dilation,
                                       c.groups, Ho, Wo);
  nn_test::expect_values(out.get(), expected, 1e-12);
}

TEST_P(ConvCases, GradientsMatchFiniteDifferences) {
  const ConvCase& c = GetParam();
  const std::vector<int64_t> xs{c.N, c.C, c.H, c.W}, ws{c.F, c.C / c.groups, c.k, c.k};
  const auto xv = nn_test::random_values(static_cast<size_t>(c.N * c.C * c.H * c.W), 4);
  const auto wv = nn_test::random_values(static_cast<size_t>(c.F * c.C / c.groups * c.k * c.k), 5);
  const auto bv = nn_test::random_values(static_cast<size_t>(c.F), 6);
  ConvolDescriptor d = descriptor();
  auto x = make(xs, kelto::kFloat64, xv);
  auto w = make(ws, kelto::kFloat64, wv);
  auto b = make({c.F}, kelto::kFloat64, bv);
  TensorPtr out = forward(d, w.get(), b.get(), x.get());
  const auto gv = nn_test::random_values(static_cast<size_t>(out->numel), 7);
  // The scalar dot(output, gv) has gv as its derivative by the output, so passing gv as
  // output_grad must produce the derivatives of this loss. Each evaluation uses its own descriptor
  // e, which leaves d bound to the base tensors for the gradient passes.
  auto loss = [&](const std::vector<double>& xx, const std::vector<double>& ww, const std::vector<double>& bb) {
    ConvolDescriptor e = descriptor();
    auto x2 = make(xs, kelto::kFloat64, xx);
    auto w2 = make(ws, kelto::kFloat64, ww);
    auto b2 = make({c.F}, kelto::kFloat64, bb);
    TensorPtr o = forward(e, w2.get(), b2.get(), x2.get());
    return nn_test::dot(values(o.get()), gv);
  };
  auto dy = make(out->shape, kelto::kFloat64, gv);
  auto dx = make(xs, kelto::kFloat64, {5});  // overwritten
  auto dw = make(ws, kelto::kFloat64);
  auto db = make({c.F}, kelto::kFloat64);
  d.output_grad = dy.get();
  d.input_grad = dx.get();
  d.weight_grad = dw.get();
  d.bias_grad = db.get();
  tensorNN::Conv2D_x_grad_templates(&d);
  tensorNN::Conv2D_weight_grad_templates(&d);
  tensorNN::Conv2D_bias_grad_templates(&d);
  nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(v, wv, bv); }, xv, values(dx.get()));
  nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(xv, v, bv); }, wv, values(dw.get()));
  nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(xv, wv, v); }, bv, values(db.get()));
  // Weight and bias gradients add to what they hold.
  const auto once = values(dw.get());
  // dw is still bound and not cleared, so a second pass over the same data must double it; code
  // that wants a fresh gradient has to zero the tensor first.
  tensorNN::Conv2D_weight_grad_templates(&d);
  const auto twice = values(dw.get());
  for (size_t i = 0; i < once.size(); ++i) EXPECT_NEAR(twice[i], 2 * once[i], 1e-12);
}

// The last case has groups == C == F, so cg and fg are 1 and output channel f reads input channel
// f alone; the third combines groups with dilation 2, where a 3x3 kernel spans 5x5 pixels.
INSTANTIATE_TEST_SUITE_P(Geometries, ConvCases,
                         ::testing::Values(ConvCase{2, 3, 5, 5, 4, 3, 1, 1, 1, 1}, ConvCase{1, 2, 6, 5, 2, 3, 2, 0, 1, 1},
                                           ConvCase{1, 4, 7, 7, 6, 3, 1, 2, 2, 2},
                                           ConvCase{2, 3, 4, 4, 3, 1, 1, 0, 1, 3}));

TEST(ConvKernels, DtypeMessagesAndFrontEndChecks) {
  auto x = make({1, 1, 4, 4}, kelto::kFloat32);
  auto w = make({1, 1, 3, 3}, kelto::kFloat32);
  ConvolDescriptor d(1, {3, 3}, {1, 1}, "same", {}, 1, {1, 1}, true, 0);
  d.build_dynamic_templates(w.get(), nullptr, x.get());
  TensorPtr out(d.output);
  // use_bias without a bias never reaches the kernel.
  EXPECT_NE(error_of([&] { tensorNN::Conv2D_forward_templates(&d); }).find("bias"), std::string::npos);
  auto wi = make({1, 1, 3, 3}, kelto::kInt64);
  // An integer weight is swapped in without a rebuild. The cpu_ functions are called directly
  // because the missing bias would stop the tensorNN forward call before the kernel's dtype check.
  d.weight = wi.get();
  EXPECT_EQ(error_of([&] { cpu_conv2D_forward_templates(&d); }),
            "Kelto runtimeError: Only float or Complex tensor is supported for im2col_conv2d().");
  EXPECT_EQ(error_of([&] { cpu_conv2D_weight_grad_templates(&d); }),
            "Kelto runtimeError: Only float or Complex tensor is supported for im2col_conv2d().");
  EXPECT_EQ(error_of([&] { cpu_conv2D_x_grad_templates(&d); }),
            "Kelto runtimeError: Only float or Complex tensor is supported for x_grad_conv2d().");
  EXPECT_EQ(error_of([&] { cpu_conv2D_bias_grad_templates(&d); }),
            "Kelto runtimeError: Only float or Complex tensor is supported for bias_grad_conv2d().");
  // The float weight goes back first, so the next failure comes from the gradient's shape: 3x3
  // against the 4x4 output that "same" padding gives at stride 1.
  d.weight = w.get();
  auto wrong = make({1, 1, 3, 3}, kelto::kFloat32);  // not the output's extents
  d.output_grad = wrong.get();
  EXPECT_NE(error_of([&] { tensorNN::Conv2D_x_grad_templates(&d); }).find("output gradient"), std::string::npos);
  auto x3 = make({1, 4, 4}, kelto::kFloat32);
  // The bias is still missing, so the expected text also shows that the dimension check runs
  // before the bias check. The message carries a line number, hence the search for its fixed part.
  d.input = x3.get();
  EXPECT_NE(error_of([&] { tensorNN::Conv2D_forward_templates(&d); })
                .find("Tensors are not 4D ( FILE: src/tensor/nn/tensor_conv.cpp. LINE: "),
            std::string::npos);
}

TEST(ConvKernels, ComplexForwardUsesPlainProducts) {
  using complex_scalar::complex;
  auto x = make({1, 1, 1, 1}, kelto::kComplex64);
  auto w = make({1, 1, 1, 1}, kelto::kComplex64);
  static_cast<complex<float>*>(x->getRawData())[0] = {1, 2};
  static_cast<complex<float>*>(w->getRawData())[0] = {3, 4};
  ConvolDescriptor d(1, {1, 1}, {1, 1}, "valid", {}, 1, {1, 1}, false, 0);
  d.build_dynamic_templates(w.get(), nullptr, x.get());
  tensorNN::Conv2D_forward_templates(&d);
  TensorPtr out(d.output);
  const complex<float> v = static_cast<complex<float>*>(out->getRawData())[0];
  // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i. Conjugating the weight would give 11 + 2i
  // instead.
  EXPECT_FLOAT_EQ(v.real, -5);
  EXPECT_FLOAT_EQ(v.imag, 10);
}

// ---- transposed convolution

struct ConvTCase {
  int N, C, H, W, F, k, stride, pad, groups;
};

class ConvTCases : public ::testing::TestWithParam<ConvTCase> {
 protected:
  // The caller owns the result; both uses wrap it in a unique_ptr.
  ConvolDescriptorT2D* descriptor() const {
    const ConvTCase& c = GetParam();
    return new ConvolDescriptorT2D(c.F, {c.k, c.k}, {c.stride, c.stride}, "custom", {c.pad, c.pad}, c.groups, {1, 1},
                                   true, 0);
  }
};

TEST_P(ConvTCases, GradientsMatchFiniteDifferencesAndTheAdjoint) {
  const ConvTCase& c = GetParam();
  const std::vector<int64_t> xs{c.N, c.C, c.H, c.W}, ws{c.C, c.F / c.groups, c.k, c.k};
  const auto xv = nn_test::random_values(static_cast<size_t>(c.N * c.C * c.H * c.W), 8);
  const auto wv = nn_test::random_values(static_cast<size_t>(c.C * c.F / c.groups * c.k * c.k), 9);
  const auto bv = nn_test::random_values(static_cast<size_t>(c.F), 10);
  // Runs a complete forward pass on tensors of its own, so the finite differences never touch d or
  // its tensors. Only the values leave; o frees the output.
  auto run = [&](const std::vector<double>& xx, const std::vector<double>& ww, const std::vector<double>& bb) {
    std::unique_ptr<ConvolDescriptorT2D> e(descriptor());
    auto x2 = make(xs, kelto::kFloat64, xx);
    auto w2 = make(ws, kelto::kFloat64, ww);
    auto b2 = make({c.F}, kelto::kFloat64, bb);
    e->build_dynamic_templates(w2.get(), b2.get(), x2.get());
    tensorNN::ConvT2D_forward_templates(e.get());
    TensorPtr o(e->output);
    return values(o.get());
  };
  std::unique_ptr<ConvolDescriptorT2D> d(descriptor());
  auto x = make(xs, kelto::kFloat64, xv);
  auto w = make(ws, kelto::kFloat64, wv);
  auto b = make({c.F}, kelto::kFloat64, bv);
  d->build_dynamic_templates(w.get(), b.get(), x.get());
  tensorNN::ConvT2D_forward_templates(d.get());
  TensorPtr out(d->output);
  const auto gv = nn_test::random_values(static_cast<size_t>(out->numel), 11);
  auto dy = make(out->shape, kelto::kFloat64, gv);
  // Filled with 3, which the input gradient pass must overwrite: adding to it would shift every
  // element away from the finite differences.
  auto dx = make(xs, kelto::kFloat64, {3});
  auto dw = make(ws, kelto::kFloat64);
  auto db = make({c.F}, kelto::kFloat64);
  d->output_grad = dy.get();
  d->input_grad = dx.get();
  d->weight_grad = dw.get();
  d->bias_grad = db.get();
  tensorNN::ConvT2D_x_grad_templates(d.get());
  tensorNN::ConvT2D_weight_grad_templates(d.get());
  tensorNN::ConvT2D_bias_grad_templates(d.get());
  auto loss = [&](const std::vector<double>& xx, const std::vector<double>& ww, const std::vector<double>& bb) {
    return nn_test::dot(run(xx, ww, bb), gv);
  };
  nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(v, wv, bv); }, xv, values(dx.get()));
  nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(xv, v, bv); }, wv, values(dw.get()));
  nn_test::expect_gradient([&](const std::vector<double>& v) { return loss(xv, wv, v); }, bv, values(db.get()));
}

// In the second case kernel 3 at stride 2 makes neighbouring blocks overlap by one row or column,
// so contributions add up there; the last case has k == stride and the blocks only touch.
INSTANTIATE_TEST_SUITE_P(Geometries, ConvTCases,
                         ::testing::Values(ConvTCase{2, 3, 3, 3, 4, 3, 1, 1, 1}, ConvTCase{1, 2, 3, 2, 2, 3, 2, 0, 1},
                                           ConvTCase{1, 4, 3, 3, 2, 2, 2, 0, 2}));

TEST(ConvTKernels, StrideTwoKernelTwoTilesDisjointBlocks) {
  auto x = make({1, 1, 2, 2}, kelto::kFloat32, {1, 2, 3, 4});
  auto w = make({1, 1, 2, 2}, kelto::kFloat32, {1, 1, 1, 1});
  ConvolDescriptorT2D d(1, {2, 2}, {2, 2}, "valid", {}, 1, {1, 1}, false, 0);
  d.build_dynamic_templates(w.get(), nullptr, x.get());
  tensorNN::ConvT2D_forward_templates(&d);
  TensorPtr out(d.output);
  // Each input pixel is spread over its own 2x2 block, as the stride equals the kernel size, so no
  // output value is a sum of two pixels.
  EXPECT_EQ(values(out.get()), (std::vector<double>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
  EXPECT_EQ(error_of([&] { add_bias_templates(&d); }),
            "Kelto runtimeError: invoke add bias in convt2d with use_bias== False.");
  auto db = make({1}, kelto::kFloat32);
  d.output_grad = out.get();
  d.bias_grad = db.get();
  EXPECT_EQ(error_of([&] { tensorNN::ConvT2D_bias_grad_templates(&d); }),
            "Kelto runtimeError: Invoke cpu_convt2d_bias_grad_templates_impl() with use_bias == False.");
  auto x3 = make({1, 2, 2}, kelto::kFloat32);
  d.input = x3.get();
  EXPECT_EQ(error_of([&] { tensorNN::ConvT2D_weight_grad_templates(&d); }),
            "Kelto runtimeError: Tensors are not 4D (Tensor::ConvT2D)");
  auto xi = make({1, 1, 2, 2}, kelto::kInt32);
  // Four extents again, and the kernel is called directly, so the int32 dtype is what gets
  // refused.
  d.input = xi.get();
  EXPECT_EQ(error_of([&] { cpu_convt2d_x_grad_templates(&d); }), "Kelto runtimeError: Not valid dtype 4");
}

// ---- low-memory 3-D convolution: forward against the definition, the two
// gradients through the adjoint identities.

TEST(LowMemConv3D, ForwardAndAdjoints) {
  // Kernel 3, pad 1 and stride 1 keep the extents, (3 + 2 - 3) / 1 + 1 = 3, so od, orr and oc can
  // equal D, R and Q.
  const int B = 2, C = 2, D = 3, R = 3, Q = 4, Kn = 2, k = 3, pad = 1, s = 1;
  const int od = D, orr = R, oc = Q;
  const auto xv = nn_test::random_values(static_cast<size_t>(B * C * D * R * Q), 21);
  const auto kv = nn_test::random_values(static_cast<size_t>(Kn * C * k * k * k), 22);
  const auto gv = nn_test::random_values(static_cast<size_t>(B * Kn * od * orr * oc), 23);
  std::vector<float> x(xv.begin(), xv.end()), kern(kv.begin(), kv.end()), g(gv.begin(), gv.end());
  std::vector<float> out(g.size(), -1);
  cpu_low_mem_conv3D(B, C, D, R, Q, x.data(), Kn, k, k, k, kern.data(), od, orr, oc, out.data(), pad, pad, pad, s, s, s);
  // One output by the definition.
  double corner = 0;
  // Batch 0, kernel 1, output (0, 0, 0). Taps with index 0 would read position -1, which is
  // padding, so the loops start at 1 and tap index 1 reads position 0; 2 * 2 * 2 taps over 2
  // channels give 16 products.
  for (int ch = 0; ch < C; ++ch)
    for (int dz = 1; dz < 3; ++dz)
      for (int dy = 1; dy < 3; ++dy)
        for (int dx = 1; dx < 3; ++dx)
          corner += xv[((0 * C + ch) * D + dz - 1) * R * Q + (dy - 1) * Q + dx - 1] *
                    kv[(((1 * C + ch) * k + dz) * k + dy) * k + dx];
  EXPECT_NEAR(out[(1 * od * orr * oc)], corner, 1e-5);
  std::vector<float> kgrad(kern.size(), 0), xgrad(x.size(), 0);
  // Both calls keep the forward argument order but change the roles: this one reads x and g and
  // writes the kernel slot, the next reads kern and g and writes the x slot.
  cpu_low_mem_conv3D_grad(B, C, D, R, Q, x.data(), Kn, k, k, k, kgrad.data(), od, orr, oc, g.data(), pad, pad, pad, s,
                          s, s);
  cpu_low_mem_conv3D_back(B, C, D, R, Q, xgrad.data(), Kn, k, k, k, kern.data(), od, orr, oc, g.data(), pad, pad, pad,
                          s, s, s);
  // The forward pass has no bias and is linear in x and in the kernel, so with g as the output
  // gradient the dot products x * xgrad, kern * kgrad and out * g must agree up to float rounding.
  double out_g = 0, x_xg = 0, k_kg = 0;
  for (size_t i = 0; i < out.size(); ++i) out_g += static_cast<double>(out[i]) * g[i];
  for (size_t i = 0; i < x.size(); ++i) x_xg += static_cast<double>(x[i]) * xgrad[i];
  for (size_t i = 0; i < kern.size(); ++i) k_kg += static_cast<double>(kern[i]) * kgrad[i];
  EXPECT_NEAR(x_xg, out_g, 1e-3);
  EXPECT_NEAR(k_kg, out_g, 1e-3);
}

}  // namespace
