/*
 * Tests the neural-network activations, softmax and batch-axis permutations on the CPU, through
 * the tensorNN front ends and in places by calling a cpu_ kernel directly. Tables of inputs and
 * expected outputs cover forward and backward values for several dtypes, including integer
 * truncation. Softplus is also held to extended-precision references, and the backward functions
 * are compared with finite differences of their forward functions. The sigmoid, tanh and softmax
 * backward functions take the forward output, the others the input. Tests that alter a tensor's
 * device or dtype, or the process-wide profiling counters, restore them before finishing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hardware/cpu/nn/cpu_activations.h"
#include "hardware/cpu/nn/cpu_bn.h"
#include "support/nn_test_util.h"
#include "tensor/nn/tensor_activations.h"
#include "utils/profile.h"

namespace {

using nn_test::error_of;
using nn_test::make;
using nn_test::values;

// The tables are written in double, and a NaN stays a NaN when it is converted to float32.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- forward values per element type

struct Forward {
  // The name selects the function and its parameter in run_forward. The values are doubles that
  // make converts to the dtype of the row.
  const char* name;
  int64_t dtype;
  std::vector<double> in, out;
};

// The comparisons are independent and there is no fallback, so a name that matches none of them
// writes nothing. The output then keeps its initial 7s and the table test fails.
void run_forward(const std::string& name, Tensor* in, Tensor* out) {
  if (name == "relu") tensorNN::ReLu_forward_templates(in, out);
  if (name == "leaky0.01") tensorNN::LeakyReLu_forward_templates(in, out, 0.01f);
  if (name == "leaky2.5") tensorNN::LeakyReLu_forward_templates(in, out, 2.5f);
  if (name == "leaky-1.5") tensorNN::LeakyReLu_forward_templates(in, out, -1.5f);
  if (name == "elu1") tensorNN::ELu_forward_templates(in, out, 1.0f);
  if (name == "elu2") tensorNN::ELu_forward_templates(in, out, 2.0f);
  if (name == "elu1.9") tensorNN::ELu_forward_templates(in, out, 1.9f);
  if (name == "softplus") tensorNN::Softplus_forward_templates(in, out);
  if (name == "softsign") tensorNN::Softsign_forward_templates(in, out);
  if (name == "hard_sigmoid") tensorNN::HardSigmoid_forward_templates(in, out);
  if (name == "sigmoid") tensorNN::Sigmoid_forward_templates(in, out);
  if (name == "tanh") tensorNN::Tanh_forward_templates(in, out);
}

class ForwardTable : public ::testing::TestWithParam<Forward> {};
TEST_P(ForwardTable, WritesTheTableValues) {
  const Forward& c = GetParam();
  auto in = make({static_cast<int64_t>(c.in.size())}, c.dtype, c.in);
  // A single value fills the whole tensor. No row expects 7, so an element the kernel leaves
  // unwritten is noticed.
  auto out = make({static_cast<int64_t>(c.in.size())}, c.dtype, {7});
  run_forward(c.name, in.get(), out.get());
  const std::vector<double> got = values(out.get());
  for (size_t i = 0; i < got.size(); ++i) {
    // A NaN compares unequal to everything, itself included, so it needs its own test before the
    // tolerance check.
    if (std::isnan(c.out[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
    } else {
      EXPECT_NEAR(got[i], c.out[i], 1e-6) << c.name << " element " << i;
      // -0.0 equals 0.0 in a comparison, so the sign bit is read separately; relu has to turn an
      // input of -0.0 into +0.
      if (c.out[i] == 0.0) {
        EXPECT_FALSE(std::signbit(got[i])) << "+0 expected at " << i;
      }
    }
  }
}
// On integer tensors the slope or alpha is truncated first and the result afterwards. With slope
// 2.5, -5 gives -5 * 2 = -10, not -12; with alpha 1.9, 1 * (exp(-5) - 1) is about -0.99 and ends
// as 0, whereas alpha 2 at -1 gives about -1.26 and ends as -1. For NaN the rows differ: relu
// returns 0 and hard_sigmoid returns NaN.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ForwardTable,
    ::testing::Values(
        Forward{"relu", kelto::kFloat32, {-0.0, 0.0, kNaN, 2.5, -3}, {0, 0, 0, 2.5, 0}},
        Forward{"relu", kelto::kInt8, {-128, 5}, {0, 5}}, Forward{"relu", kelto::kUint8, {200, 0}, {200, 0}},
        Forward{"leaky0.01", kelto::kFloat32, {-2, 0, 3}, {-0.02, 0, 3}},
        Forward{"leaky0.01", kelto::kInt32, {-5, -1, 4}, {0, 0, 4}},
        Forward{"leaky2.5", kelto::kInt32, {-5}, {-10}}, Forward{"leaky-1.5", kelto::kInt32, {-5}, {5}},
        Forward{"elu1", kelto::kFloat64, {-1, -100, 2}, {std::exp(-1.0) - 1, -1, 2}},
        Forward{"elu1", kelto::kInt16, {-3, 0, 4}, {0, 0, 4}}, Forward{"elu2", kelto::kInt16, {-1}, {-1}},
        Forward{"elu1.9", kelto::kInt16, {-5}, {0}},
        Forward{"softplus", kelto::kFloat32, {0, 1}, {0.6931472, 1.3132616}},
        Forward{"softplus", kelto::kInt32, {0, 1, 2, -1}, {0, 1, 2, 0}},
        Forward{"softsign", kelto::kFloat64, {1, -3}, {0.5, -0.75}},
        Forward{"softsign", kelto::kInt32, {5, -7}, {0, 0}},
        Forward{"hard_sigmoid", kelto::kFloat32, {-3, 3, 0, 1.5, -4, 100, kNaN}, {0, 1, 0.5, 0.75, 0, 1, kNaN}},
        Forward{"hard_sigmoid", kelto::kInt32, {2, 3, -5}, {0, 1, 0}},
        Forward{"hard_sigmoid", kelto::kBool, {1, 0}, {1, 0}},
        Forward{"sigmoid", kelto::kFloat64, {0, 2}, {0.5, 1 / (1 + std::exp(-2.0))}},
        Forward{"tanh", kelto::kFloat32, {0.5}, {std::tanh(0.5)}}));

// ---- backward values

struct Backward {
  // For sigmoid and tanh the field x holds the forward output y, since their derivatives are
  // written as y * (1 - y) and 1 - y^2. For the other names it is the input.
  const char* name;
  int64_t dtype;
  std::vector<double> grad_out, x, expected;
};

// The names tanh and tanh_kernel differ in the layer they enter: the first goes through the front
// end, the second calls the CPU kernel itself. An unknown name leaves the gradient as it was.
void run_backward(const std::string& name, Tensor* g, Tensor* x, Tensor* gi) {
  if (name == "relu") tensorNN::ReLu_backward_templates(g, x, gi);
  if (name == "leaky0.5") tensorNN::LeakyReLu_backward_templates(g, x, gi, 0.5f);
  if (name == "elu1") tensorNN::ELu_backward_templates(g, x, gi, 1.0f);
  if (name == "elu2.5") tensorNN::ELu_backward_templates(g, x, gi, 2.5f);
  if (name == "softplus") tensorNN::Softplus_backward_templates(g, x, gi);
  if (name == "softsign") tensorNN::Softsign_backward_templates(g, x, gi);
  if (name == "hard_sigmoid") tensorNN::HardSigmoid_backward_templates(g, x, gi);
  if (name == "sigmoid") tensorNN::Sigmoid_backward_templates(g, x, gi);
  if (name == "tanh") tensorNN::Tanh_backward_templates(g, x, gi);
  if (name == "tanh_kernel") cpu_tanh_backward_templates(g, x, gi);
}

class BackwardTable : public ::testing::TestWithParam<Backward> {};
// Every backward overwrites its gradient: the result is the same whether the
// gradient starts at zero or holds other values.
TEST_P(BackwardTable, OverwritesWithTheTableValues) {
  const Backward& c = GetParam();
  const int64_t n = static_cast<int64_t>(c.x.size());
  // A function that added to the gradient would still pass from a start of 0, so the second round
  // begins at 3.
  for (double start : {0.0, 3.0}) {
    auto g = make({n}, c.dtype, c.grad_out);
    auto x = make({n}, c.dtype, c.x);
    auto gi = make({n}, c.dtype, {start});
    run_backward(c.name, g.get(), x.get(), gi.get());
    nn_test::expect_values(gi.get(), c.expected, 1e-6);
  }
}
// At the kink of 0 relu passes nothing, while leaky and elu use the branch for negative inputs: 4
// * 0.5 = 2. Hard sigmoid has slope 1/6 strictly between -3 and 3 and zero at both ends. Integer
// rows truncate, so 13 / 6 gives 2. Sigmoid at y = 3 gives 2 * 3 * (1 - 3) = -12, which wraps to
// 244 in uint8.
INSTANTIATE_TEST_SUITE_P(
    Kernels, BackwardTable,
    ::testing::Values(Backward{"relu", kelto::kFloat32, {5, 5, 5}, {0, -1, 2}, {0, 0, 5}},
                      Backward{"leaky0.5", kelto::kFloat64, {4, 4}, {0, 1}, {2, 4}},
                      Backward{"leaky0.5", kelto::kInt16, {7, 7}, {0, -3}, {0, 0}},
                      Backward{"elu1", kelto::kFloat64, {2}, {0}, {2}},
                      Backward{"elu1", kelto::kInt32, {9, 9}, {0, -1}, {9, 0}},
                      Backward{"elu2.5", kelto::kInt32, {3}, {0}, {6}},
                      Backward{"softplus", kelto::kFloat64, {4, 4}, {0, 50}, {2, 4}},
                      Backward{"softplus", kelto::kInt32, {3, 3}, {0, 10}, {1, 2}},
                      Backward{"softsign", kelto::kFloat64, {4, 4}, {0, 1}, {4, 1}},
                      Backward{"softsign", kelto::kInt32, {9, -9, 9}, {1, 1, 0}, {2, -2, 9}},
                      Backward{"hard_sigmoid", kelto::kFloat32, {6, 6, 6, 6}, {-3, -2.999, 0, 3}, {0, 1, 1, 0}},
                      Backward{"hard_sigmoid", kelto::kInt32, {13, 13, -13}, {2, 3, 0}, {2, 0, -2}},
                      Backward{"hard_sigmoid", kelto::kUint8, {13, 13}, {1, 200}, {0, 0}},
                      Backward{"sigmoid", kelto::kFloat32, {2, 5, 5}, {0.5, 0, 1}, {0.5, 0, 0}},
                      Backward{"sigmoid", kelto::kInt32, {2}, {3}, {-12}},
                      Backward{"sigmoid", kelto::kUint8, {2}, {3}, {244}},
                      Backward{"tanh", kelto::kFloat64, {3, 3, 3}, {1, -1, 0}, {0, 0, 3}},
                      Backward{"tanh_kernel", kelto::kFloat64, {3, 3}, {0.5, 0}, {2.25, 3}}));

// ---- softplus over the whole range of its element type

// Extended-precision references, rounded to the element type once.
long double softplus_reference(long double x) { return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }
// This is the derivative of softplus. For a very negative x the exponential is large and the
// quotient tiny, so no digits are lost to cancellation; at minus infinity it reaches 0.
long double logistic_reference(long double x) { return 1 / (1 + std::exp(-x)); }

// |got - want| within one unit in the last place of `want` in the element type.
void expect_within_one_ulp(int64_t dtype, double got, long double reference, const std::string& what) {
  // A NaN reference must be met by NaN, and returning here keeps it away from the comparisons
  // below, which could not succeed with it.
  if (std::isnan(static_cast<double>(reference))) {
    EXPECT_TRUE(std::isnan(got)) << what;
    return;
  }
  if (dtype == kelto::kFloat32) {
    const float want = static_cast<float>(reference);
    // One ulp is the gap from |want| to the next larger float32. For a want of 0 it is the
    // smallest subnormal number.
    const float ulp = std::nextafter(std::fabs(want), std::numeric_limits<float>::infinity()) - std::fabs(want);
    // At infinity the gap would be infinity minus infinity, a NaN, and the bound could not hold,
    // so equality is required instead.
    if (std::isinf(want)) {
      EXPECT_EQ(got, static_cast<double>(want)) << what;
    } else {
      EXPECT_LE(std::fabs(got - static_cast<double>(want)), static_cast<double>(ulp)) << what << " want " << want;
    }
  } else if (dtype == kelto::kFloat64) {
    const double want = static_cast<double>(reference);
    // The same gap measured in float64, which is far narrower than the float32 one.
    const double ulp = std::nextafter(std::fabs(want), std::numeric_limits<double>::infinity()) - std::fabs(want);
    if (std::isinf(want)) {
      EXPECT_EQ(got, want) << what;
    } else {
      EXPECT_LE(std::fabs(got - want), ulp) << what << " want " << want;
    }
  } else {
    // Other dtypes have to match the truncated reference exactly: softplus(3) is about 3.05, so 3
    // is expected.
    EXPECT_EQ(got, std::trunc(static_cast<double>(reference))) << what;
  }
}

struct SoftplusRange {
  int64_t dtype;
  std::vector<double> x;
};

class SoftplusTable : public ::testing::TestWithParam<SoftplusRange> {};
// Inputs past the point where exp(x) overflows give x, and inputs past the
// point where exp(-x) overflows keep their tiny gradient.
TEST_P(SoftplusTable, ValuesAndGradientsAreTheFunctionsToOneUlp) {
  const SoftplusRange& c = GetParam();
  const int64_t n = static_cast<int64_t>(c.x.size());
  auto x = make({n}, c.dtype, c.x);
  auto y = make({n}, c.dtype);
  // With a gradient of ones the backward result is the slope itself and can be compared with the
  // logistic reference directly.
  auto ones = make({n}, c.dtype, {1});
  auto grad = make({n}, c.dtype);
  tensorNN::Softplus_forward_templates(x.get(), y.get());
  tensorNN::Softplus_backward_templates(ones.get(), x.get(), grad.get());
  const auto xs = values(x.get()), ys = values(y.get()), gs = values(grad.get());
  for (int64_t i = 0; i < n; ++i) {
    const long double v = xs[i];
    expect_within_one_ulp(c.dtype, ys[i], softplus_reference(v), "softplus(" + std::to_string(xs[i]) + ")");
    // The slope lies between 0 and 1 and would be truncated in an integer type, so it is compared
    // for the floating types alone.
    if (c.dtype == kelto::kFloat32 || c.dtype == kelto::kFloat64)
      expect_within_one_ulp(c.dtype, gs[i], logistic_reference(v), "gradient at " + std::to_string(xs[i]));
  }
}
// The inputs sit on both sides of the overflow of exp: in float32 exp(88) is finite and exp(89) is
// not, and in float64 the same holds for 709 and 710. At -103 in float32 and -740 in float64 the
// results are subnormal but not zero.
INSTANTIATE_TEST_SUITE_P(
    Kernels, SoftplusTable,
    ::testing::Values(SoftplusRange{kelto::kFloat32,
                                    {89, 100, 1e30, INFINITY, -INFINITY, kNaN, -100, -103, -1e30, -20, -1, 0, 0.5, 15,
                                     30, 88}},
                      SoftplusRange{kelto::kFloat64,
                                    {710, 1000, 1e300, INFINITY, -INFINITY, kNaN, -740, -1e300, -30, -1, 0, 0.25, 20,
                                     36.7, 709}},
                      SoftplusRange{kelto::kInt32, {1000, 2000000000, -5, 0, 3}}));

TEST(ActivationKernels, ComplexSigmoidConjugatesAndTanhDoesNot) {
  using complex_scalar::complex;
  // The elements are written through the typed raw pointer because both parts of each number have
  // to be set.
  auto make_c = [](std::vector<complex<double>> v) {
    auto t = make({static_cast<int64_t>(v.size())}, kelto::kComplex128);
    auto* p = static_cast<complex<double>*>(t->getRawData());
    for (size_t i = 0; i < v.size(); ++i) p[i] = v[i];
    return t;
  };
  auto g = make_c({{1, 0}, {1, 0}});
  auto y = make_c({{0, 1}, {1, 1}});
  auto gi = make_c({{0, 0}, {0, 0}});
  // Expected is g * conj(y * (1 - y)). For y = i the product is i * (1 - i) = 1 + i, which gives 1
  // - i; for y = 1 + i it is 1 - i, which gives 1 + i.
  tensorNN::Sigmoid_backward_templates(g.get(), y.get(), gi.get());
  auto* p = static_cast<complex<double>*>(gi->getRawData());
  EXPECT_DOUBLE_EQ(p[0].real, 1);
  EXPECT_DOUBLE_EQ(p[0].imag, -1);
  EXPECT_DOUBLE_EQ(p[1].real, 1);
  EXPECT_DOUBLE_EQ(p[1].imag, 1);
  // The kernel returns 1 - y^2 without conjugating: 1 - i^2 = 2, and for y = 1 + i the square is
  // 2i, so 1 - 2i. The buffer still holds the sigmoid result, which has to be overwritten.
  cpu_tanh_backward_templates(g.get(), y.get(), gi.get());
  EXPECT_DOUBLE_EQ(p[0].real, 2);
  EXPECT_DOUBLE_EQ(p[0].imag, 0);
  EXPECT_DOUBLE_EQ(p[1].real, 1);
  EXPECT_DOUBLE_EQ(p[1].imag, -2);
  // The front end conjugates 1 - y^2: y = 1 + i gives 1 + 2i.
  tensorNN::Tanh_backward_templates(g.get(), y.get(), gi.get());
  EXPECT_DOUBLE_EQ(p[1].real, 1);
  EXPECT_DOUBLE_EQ(p[1].imag, 2);
}

TEST(ActivationKernels, DtypeRefusals) {
  auto c = make({2}, kelto::kComplex64);
  auto out = make({2}, kelto::kComplex64, {5});
  // The forward kernels report an unsupported dtype by throwing, and this text has no runtimeError
  // prefix.
  EXPECT_EQ(error_of([&] { cpu_relu_forward_templates(c.get(), out.get()); }), "Invalid data type");
  EXPECT_EQ(error_of([&] { cpu_hard_sigmoid_forward_templates(c.get(), out.get()); }), "Invalid data type");
  EXPECT_EQ(error_of([&] { cpu_full_softmax_forward_templates(c.get(), out.get(), 0); }), "Invalid data type");
  // Backward kernels leave a complex gradient untouched.
  cpu_hard_sigmoid_backward_templates(c.get(), c.get(), out.get());
  cpu_full_softmax_backward_templates(c.get(), c.get(), out.get(), 0);
  // Both elements still hold the 5 they were filled with, so the two backward kernels returned
  // without writing.
  EXPECT_EQ(values(out.get()), (std::vector<double>{5, 5}));
  // The tensor is allocated with a valid dtype and the field is overwritten afterwards, so the
  // kernel meets a code that construction never saw.
  Tensor bad({2}, 6);
  bad.dtype = 10;
  EXPECT_EQ(error_of([&] { cpu_sigmoid_backward_templates(&bad, &bad, &bad); }),
            "Kelto runtimeError: Not valid dtype 10");
  // The original dtype is put back before the destructor runs at the end of the scope.
  bad.dtype = 6;
}

TEST(ActivationFrontEnds, CheckDevicesBeforeShapes) {
  auto a = make({2, 3}, kelto::kFloat32);
  auto b = make({3, 2}, kelto::kFloat32);
  auto c = make({2, 3}, kelto::kFloat32);
  const std::string shape_error = error_of([&] { tensorNN::ReLu_forward_templates(a.get(), b.get()); });
  // rfind with position 0 can match just at the start, so the result 0 means the message begins
  // with this text. The number after LINE is left out, which lets the library source move.
  EXPECT_EQ(shape_error.rfind("Kelto runtimeError: Incompatible dims ( FILE: src/tensor/nn/tensor_activations.cpp. "
                              "LINE: ",
                              0),
            0u);
  EXPECT_NE(shape_error.find(". FUNC: ReLu_forward_templates\n)"), std::string::npos);
  b->device = 1000;  // looks like a GPU tensor to the checks
  // The shapes of a and b still differ here, so getting the device message shows that devices are
  // compared first.
  EXPECT_NE(error_of([&] { tensorNN::ReLu_forward_templates(a.get(), b.get()); }).find("Tensors in different devices"),
            std::string::npos);
  EXPECT_EQ(error_of([&] { tensorNN::Softsign_forward_templates(a.get(), b.get()); }),
            "Kelto runtimeError: Tensors in different devices (Tensor::Softsign)");
  // The device is set back to the host because b is used again below as an ordinary tensor of the
  // wrong shape.
  b->device = 0;
  // The third tensor alone on another device or of another shape is refused.
  c->device = 1000;
  EXPECT_EQ(error_of([&] { tensorNN::ELu_backward_templates(a.get(), a.get(), c.get(), 1.0f); }),
            "Kelto runtimeError: Tensors in different devices (Tensor::D_ELu)");
  c->device = 0;
  EXPECT_EQ(error_of([&] { tensorNN::Softmax_backward_templates(a.get(), a.get(), b.get(), 1); }),
            "Kelto runtimeError: Incompatible dims (Tensor::D_Softmax)");
  // The axes of a rank-2 tensor are 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(error_of([&] { tensorNN::Softmax_forward_templates(a.get(), c.get(), 2); }),
            "Kelto runtimeError: Softmax axis 2 is out of range for a tensor of rank 2 (Softmax)");
  // Two empty shapes are equal, and the checks must not treat the missing axes as an error.
  Tensor s0({}, 6), s1({}, 6);
  tensorNN::ReLu_forward_templates(&s0, &s1);  // two rank-0 tensors pass
}

// GPU tensors reach the GPU kernels (gpu_differential_nn_test.cpp runs them);
// a host buffer dressed as a GPU tensor would make them touch host memory.
TEST(ActivationFrontEnds, TensorsOfNeitherDeviceRunNothing) {
  auto a = make({4}, kelto::kFloat32, {1});
  auto b = make({4}, kelto::kFloat32, {7});
  a->device = b->device = 10000;  // neither host nor GPU: nothing runs
  tensorNN::ReLu_forward_templates(a.get(), b.get());
  // Both tensors are host tensors again before b is read and before they are destroyed.
  a->device = b->device = 0;
  // The 7s that filled b are still there, although relu of the 1s in a would have written 1s.
  EXPECT_EQ(values(b.get()), (std::vector<double>{7, 7, 7, 7}));
}

// ---- softmax

TEST(Softmax, NormalisesEveryLineOfTheAxis) {
  auto x = make({3}, kelto::kFloat32, {1, 2, 3});
  auto y = make({3}, kelto::kFloat32);
  tensorNN::Softmax_forward_templates(x.get(), y.get(), 0);
  nn_test::expect_values(y.get(), {0.0900306, 0.244728, 0.665241}, 1e-6);
  // exp(1000) overflows float64, so a direct quotient would be infinity over infinity. The result
  // depends on the difference alone: 1 / (1 + e) = 0.268941.
  auto big = make({2}, kelto::kFloat64, {1000, 1001});
  auto yb = make({2}, kelto::kFloat64);
  tensorNN::Softmax_forward_templates(big.get(), yb.get(), 0);
  nn_test::expect_values(yb.get(), {0.268941, 0.731059}, 1e-6);

  const std::vector<double> v = nn_test::random_values(24, 3);
  auto x3 = make({2, 3, 4}, kelto::kFloat64, v);
  auto y3 = make({2, 3, 4}, kelto::kFloat64);
  tensorNN::Softmax_forward_templates(x3.get(), y3.get(), 1);
  const std::vector<double> got = values(y3.get());
  for (int a = 0; a < 2; ++a)
    for (int c = 0; c < 4; ++c) {
      double sum = 0, expected_sum = 0;
      // For shape {2, 3, 4} the element (a, b, c) is at (a * 3 + b) * 4 + c. With a and c fixed, b
      // walks along axis 1, so there are 2 * 4 = 8 separate lines to normalise.
      for (int b = 0; b < 3; ++b) expected_sum += std::exp(v[(a * 3 + b) * 4 + c]);
      for (int b = 0; b < 3; ++b) {
        sum += got[(a * 3 + b) * 4 + c];
        EXPECT_NEAR(got[(a * 3 + b) * 4 + c], std::exp(v[(a * 3 + b) * 4 + c]) / expected_sum, 1e-12);
      }
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }

  auto xi = make({3}, kelto::kInt32, {1, 3, 3});
  auto yi = make({3}, kelto::kInt32);
  cpu_full_softmax_forward_templates(xi.get(), yi.get(), 0);
  // The shares are about 0.06, 0.47 and 0.47, all below 1, so they truncate to 0 in int32.
  EXPECT_EQ(values(yi.get()), (std::vector<double>{0, 0, 0}));
  auto xb = make({3}, kelto::kBool, {0, 1, 0});
  auto yb2 = make({3}, kelto::kBool);
  cpu_full_softmax_forward_templates(xb.get(), yb2.get(), 0);
  // In bool a share that is not zero becomes true, so the same kind of fractions gives 1 in all
  // three places.
  EXPECT_EQ(values(yb2.get()), (std::vector<double>{1, 1, 1}));
}

// The backward rule is y_i * (g_i - sum(y * g)). With y = {0.5, 0.5} and g = {1, 0} the sum is
// 0.5, which gives 0.25 and -0.25. A constant gradient gives 0, because the outputs always add up
// to 1. The start value of 9, and then the first result, must leave no trace.
TEST(Softmax, BackwardOverwrites) {
  auto y = make({2}, kelto::kFloat64, {0.5, 0.5});
  auto g = make({2}, kelto::kFloat64, {1, 0});
  auto gi = make({2}, kelto::kFloat64, {9});
  tensorNN::Softmax_backward_templates(g.get(), y.get(), gi.get(), 0);
  nn_test::expect_values(gi.get(), {0.25, -0.25});
  auto ones = make({2}, kelto::kFloat64, {1, 1});
  tensorNN::Softmax_backward_templates(ones.get(), y.get(), gi.get(), 0);
  nn_test::expect_values(gi.get(), {0, 0});
}

// ---- finite differences of every backward against its forward (float64)

struct Pair {
  // Both signatures are uniform so that one test can drive all entries; a lambda drops the
  // argument its function does not need and fixes the slope, alpha or axis.
  const char* name;
  std::function<void(Tensor*, Tensor*)> forward;
  // (grad_out, input, output, grad_in)
  std::function<void(Tensor*, Tensor*, Tensor*, Tensor*)> backward;
  // The inputs are drawn from this range, chosen to stay clear of kinks, where a finite difference
  // would mix two slopes. Relu stays above 0, leaky and elu below it, and hard sigmoid inside
  // -3..3.
  double lo, hi;
};

// The entries are picked by index, so adding or removing one means changing the range in the
// instantiation as well.
std::vector<Pair> pairs() {
  using namespace tensorNN;
  return {
      {"relu", ReLu_forward_templates, [](Tensor* g, Tensor* x, Tensor*, Tensor* gi) { ReLu_backward_templates(g, x, gi); }, 0.1, 2},
      {"leaky", [](Tensor* x, Tensor* y) { LeakyReLu_forward_templates(x, y, 0.1f); },
       [](Tensor* g, Tensor* x, Tensor*, Tensor* gi) { LeakyReLu_backward_templates(g, x, gi, 0.1f); }, -2, -0.1},
      {"elu", [](Tensor* x, Tensor* y) { ELu_forward_templates(x, y, 1.5f); },
       [](Tensor* g, Tensor* x, Tensor*, Tensor* gi) { ELu_backward_templates(g, x, gi, 1.5f); }, -2, -0.1},
      {"softplus", Softplus_forward_templates,
       [](Tensor* g, Tensor* x, Tensor*, Tensor* gi) { Softplus_backward_templates(g, x, gi); }, -3, 3},
      {"softsign", Softsign_forward_templates,
       [](Tensor* g, Tensor* x, Tensor*, Tensor* gi) { Softsign_backward_templates(g, x, gi); }, -3, 3},
      {"sigmoid", Sigmoid_forward_templates,
       [](Tensor* g, Tensor*, Tensor* y, Tensor* gi) { Sigmoid_backward_templates(g, y, gi); }, -3, 3},
      {"hard_sigmoid", HardSigmoid_forward_templates,
       [](Tensor* g, Tensor* x, Tensor*, Tensor* gi) { HardSigmoid_backward_templates(g, x, gi); }, -2.5, 2.5},
      {"tanh", Tanh_forward_templates,
       [](Tensor* g, Tensor*, Tensor* y, Tensor* gi) { Tanh_backward_templates(g, y, gi); }, -2, 2},
      {"tanh_kernel", Tanh_forward_templates,
       [](Tensor* g, Tensor*, Tensor* y, Tensor* gi) { cpu_tanh_backward_templates(g, y, gi); }, -2, 2},
      {"softmax", [](Tensor* x, Tensor* y) { Softmax_forward_templates(x, y, 1); },
       [](Tensor* g, Tensor*, Tensor* y, Tensor* gi) { Softmax_backward_templates(g, y, gi, 1); }, -2, 2},
  };
}

class FiniteDifference : public ::testing::TestWithParam<size_t> {};
TEST_P(FiniteDifference, BackwardMatchesForward) {
  const Pair p = pairs()[GetParam()];
  const std::vector<int64_t> shape{2, 3, 2};
  // The shape {2, 3, 2} has 12 elements, hence 12 inputs and 12 weights.
  const std::vector<double> x0 = nn_test::random_values(12, 11, p.lo, p.hi);
  const std::vector<double> w = nn_test::random_values(12, 12);
  // The loss is the weighted sum of the outputs, so its gradient with respect to y is w itself,
  // and w is what the backward call receives as grad_out. Equal weights would not do for softmax,
  // whose outputs along a line add up to 1 and would give a zero gradient.
  auto loss = [&](const std::vector<double>& xv) {
    auto x = make(shape, kelto::kFloat64, xv);
    auto y = make(shape, kelto::kFloat64);
    p.forward(x.get(), y.get());
    return nn_test::dot(values(y.get()), w);
  };
  auto x = make(shape, kelto::kFloat64, x0);
  auto y = make(shape, kelto::kFloat64);
  p.forward(x.get(), y.get());
  auto g = make(shape, kelto::kFloat64, w);
  auto gi = make(shape, kelto::kFloat64);
  p.backward(g.get(), x.get(), y.get(), gi.get());
  nn_test::expect_gradient(loss, x0, values(gi.get()));
}
// The range covers the ten entries of pairs(), indices 0 to 9.
INSTANTIATE_TEST_SUITE_P(Activations, FiniteDifference, ::testing::Range<size_t>(0, 10));

// ---- batch-layout permutations

TEST(PermuteBatch, MovesTheBatchAxisAndCounts) {
  // The batch axis has size 2, and the tens digit of a value tells its batch: moving that axis to
  // the end puts 10 next to 20, then 11 next to 21.
  auto src = make({2, 3, 1, 1}, kelto::kInt64, {10, 11, 12, 20, 21, 22});
  auto last = make({3, 1, 1, 2}, kelto::kInt64);
  // The counters belong to the whole process and may already be above zero, so the test compares
  // with these saved values.
  const uint64_t calls_last = prof_permute_batch_last_calls, calls_first = prof_permute_batch_first_calls;
  const uint64_t time_last = prof_permute_batch_last_time, time_first = prof_permute_batch_first_time;
  tensorNN::permute_batch_last(src.get(), last.get());
  EXPECT_EQ(values(last.get()), (std::vector<double>{10, 20, 11, 21, 12, 22}));
  auto back = make({2, 3, 1, 1}, kelto::kInt64);
  // Applying the opposite permutation has to restore the first layout element by element.
  tensorNN::permute_batch_first(last.get(), back.get());
  EXPECT_EQ(values(back.get()), (std::vector<double>{10, 11, 12, 20, 21, 22}));
  EXPECT_EQ(prof_permute_batch_last_calls, calls_last + 1);
  EXPECT_EQ(prof_permute_batch_first_calls, calls_first + 1);
  // Leave the process-wide counters as they were for the other tests.
  prof_permute_batch_last_calls = calls_last;
  prof_permute_batch_first_calls = calls_first;
  prof_permute_batch_last_time = time_last;
  prof_permute_batch_first_time = time_first;

  // The pairs (1, 2) and (3, 4) become (1, 3) and (2, 4). This goes straight to the CPU kernel
  // with a 16-byte element type.
  auto c = make({2, 1, 1, 2}, kelto::kComplex128, {1, 2, 3, 4});
  auto cl = make({1, 1, 2, 2}, kelto::kComplex128);
  cpu_permute_batch_last_templates(c.get(), cl.get());
  EXPECT_EQ(values(cl.get()), (std::vector<double>{1, 3, 2, 4}));
  // A rank-3 source is refused; the permutation expects four axes.
  auto three = make({2, 3, 1}, kelto::kInt64);
  EXPECT_NE(error_of([&] { tensorNN::permute_batch_last(three.get(), last.get()); }), "<no error>");
}

}  // namespace
