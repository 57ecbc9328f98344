// Host elementwise kernels, table-driven over the element types, with the
// values the kernels' definitions fix.
#include <cstdint>

#include "support/arith_test_support.h"
#include "hardware/cpu/cpu_math.h"
#include "utils/integer_arith.h"

namespace {

using namespace arith_test;
using UnaryKernel = void (*)(Tensor*, Tensor*);

// One table row. Input and output share a single dtype here, so a kernel that writes another type
// than it reads, such as the magnitude of complex numbers, can't be a row and has its own test
// further down.
struct UnaryCase {
  const char* name;
  UnaryKernel kernel;
  int64_t dtype;
  Values input;
  Values expected;
};

class UnaryKernels : public ::testing::TestWithParam<UnaryCase> {};

// Runs a row twice against the same expected values: once into a separate output, once with the
// input as its own output. A kernel that read an element again after storing its result would pass
// the first check and fail the second.
TEST_P(UnaryKernels, GiveTheDefinedValues) {
  const UnaryCase& c = GetParam();
  Owned in = make(c.input, c.dtype);
  Owned out = make(Values(c.input.size()), c.dtype);
  // The separate-output run has to come first, because the in-place run below overwrites the input
  // both of them start from.
  c.kernel(in.get(), out.get());
  expect_values(out.get(), c.expected, c.name);
  // In place gives the same elements.
  c.kernel(in.get(), in.get());
  expect_values(in.get(), c.expected, std::string(c.name) + " in place");
}

// Builds the complex entries of the tables. Real entries are written as plain numbers and convert
// on their own.
const Value kC(double re, double im) { return {re, im}; }

// Integer rows compute in floating point, truncate, then keep the low bits: exp(6) = 403.4 becomes
// 403 - 256 = 147 in uint8, and cosh(7) = 548.3 becomes 548 - 512 = 36. Integer squares wrap too:
// (-12)^2 = 144 is -112 in int8. Bool rows store whether the result is non-zero, so log(0) = -inf
// gives 1 and log(1) = 0 gives 0. Sigmoid of int32 turns 1 at 37, where e^-37 is too small to
// change 1.0 in double; at 36 the quotient is still just below 1 and truncates to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, UnaryKernels,
    ::testing::Values(
        UnaryCase{"abs int8", cpu_abs_templates, kelto::kInt8, {-128, -5, 7}, {-128, 5, 7}},
        UnaryCase{"abs uint8 copies", cpu_abs_templates, kelto::kUint8, {200}, {200}},
        UnaryCase{"abs float64", cpu_abs_templates, kelto::kFloat64, {-kInf, -2.5}, {kInf, 2.5}},
        UnaryCase{"neg uint8", cpu_neg_templates_impl, kelto::kUint8, {1, 0}, {255, 0}},
        UnaryCase{"neg int8", cpu_neg_templates_impl, kelto::kInt8, {-128, 3}, {-128, -3}},
        UnaryCase{"neg bool", cpu_neg_templates_impl, kelto::kBool, {1, 0}, {1, 0}},
        UnaryCase{"neg complex64", cpu_neg_templates_impl, kelto::kComplex64, {kC(1, -2)}, {kC(-1, 2)}},
        UnaryCase{"sign float32", cpu_sign_templates_impl, kelto::kFloat32, {kNaN, -0.0, -3, 2}, {0, 0, -1, 1}},
        UnaryCase{"sign int16", cpu_sign_templates_impl, kelto::kInt16, {-7, 0, 9}, {-1, 0, 1}},
        UnaryCase{"sign complex128", cpu_sign_templates_impl, kelto::kComplex128,
                  {kC(3, 4), kC(0, 0), kC(kNaN, 0)}, {kC(0.6, 0.8), kC(0, 0), kC(kNaN, kNaN)}},
        UnaryCase{"exp bool", cpu_exp_templates_impl, kelto::kBool, {0, 1}, {1, 1}},
        UnaryCase{"exp uint8", cpu_exp_templates_impl, kelto::kUint8, {6}, {147}},
        UnaryCase{"exp int32", cpu_exp_templates_impl, kelto::kInt32, {1}, {2}},
        UnaryCase{"exp complex64", cpu_exp_templates_impl, kelto::kComplex64, {kC(0, 0)}, {kC(1, 0)}},
        UnaryCase{"square int8", cpu_square_templates, kelto::kInt8, {16, -12}, {0, -112}},
        UnaryCase{"square complex64", cpu_square_templates, kelto::kComplex64, {kC(1, 2)}, {kC(-3, 4)}},
        UnaryCase{"square bool", cpu_square_templates, kelto::kBool, {0, 1}, {0, 1}},
        UnaryCase{"ceil float32", cpu_ceil_templates, kelto::kFloat32, {-0.5, 1.2, kInf}, {-0.0, 2, kInf}},
        UnaryCase{"floor float64", cpu_floor_templates, kelto::kFloat64, {-0.5, 1.7}, {-1, 1}},
        UnaryCase{"floor int32 copies", cpu_floor_templates, kelto::kInt32, {-7}, {-7}},
        UnaryCase{"round float64 ties to even", cpu_round_templates, kelto::kFloat64,
                  {0.5, 1.5, 2.5, -0.5, -2.5, 2147483648.5}, {0, 2, 2, 0, -2, 2147483648.0}},
        UnaryCase{"round int32", cpu_round_templates, kelto::kInt32, {7}, {7}},
        UnaryCase{"sqrt int32", cpu_sqrt_templates, kelto::kInt32, {10}, {3}},
        UnaryCase{"sqrt float64", cpu_sqrt_templates, kelto::kFloat64, {-4, 4}, {kNaN, 2}},
        UnaryCase{"sqrt complex128", cpu_sqrt_templates, kelto::kComplex128, {kC(-4, 0)}, {kC(0, 2)}},
        UnaryCase{"sqrt bool", cpu_sqrt_templates, kelto::kBool, {0, 1}, {0, 1}},
        UnaryCase{"cosh int16", cpu_cosh_templates, kelto::kInt16, {10}, {11013}},
        UnaryCase{"cosh uint8 wraps", cpu_cosh_templates, kelto::kUint8, {7}, {36}},
        UnaryCase{"cos bool", cpu_cos_templates, kelto::kBool, {0, 1}, {1, 1}},
        UnaryCase{"sin bool", cpu_sin_templates, kelto::kBool, {0, 1}, {0, 1}},
        UnaryCase{"log bool", cpu_log_templates, kelto::kBool, {0, 1}, {1, 0}},
        UnaryCase{"log float64", cpu_log_templates, kelto::kFloat64, {0, 1}, {-kInf, 0}},
        UnaryCase{"acos bool", cpu_acos_templates, kelto::kBool, {0, 1}, {1, 0}},
        UnaryCase{"asin complex64", cpu_asin_templates, kelto::kComplex64, {kC(0, 0)}, {kC(0, 0)}},
        UnaryCase{"tanh float32", cpu_tanh_templates, kelto::kFloat32, {0}, {0}},
        UnaryCase{"atan float64", cpu_atan_templates, kelto::kFloat64, {1}, {0.7853981633974483}},
        UnaryCase{"sigmoid int32", cpu_sigmoid_forward_templates, kelto::kInt32, {36, 37, -3}, {0, 1, 0}},
        UnaryCase{"sigmoid int32 minimum", cpu_sigmoid_forward_templates, kelto::kInt32, {-2147483648.0}, {0}},
        UnaryCase{"sigmoid int64 minimum", cpu_sigmoid_forward_templates, kelto::kInt64, {-9223372036854775808.0},
                  {0}},
        UnaryCase{"sigmoid uint8", cpu_sigmoid_forward_templates, kelto::kUint8, {255, 0}, {1, 0}},
        UnaryCase{"sigmoid complex128", cpu_sigmoid_forward_templates, kelto::kComplex128, {kC(0, 0), kC(0, 1)},
                  {kC(0.5, 0), kC(0.5, 0.2731512449)}}),
    case_name);

// A sine computed in double and rounded back to float can differ from the float function in the
// last bit. The comparison is therefore exact; a tolerance would hide which of the two the kernel
// calls.
TEST(UnaryKernels, Float32UsesTheSinglePrecisionFunctions) {
  Owned in = make({0.3, 1.7}, kelto::kFloat32);
  Owned out = make({0, 0}, kelto::kFloat32);
  cpu_sin_templates(in.get(), out.get());
  const float* o = static_cast<float*>(out->getRawData());
  EXPECT_EQ(o[0], std::sin(0.3f));
  EXPECT_EQ(o[1], std::sin(1.7f));
}

// Pins the precision limit of integer rounding kernels: 2^53 + 1 has no exact double, the tie goes
// to the even neighbour, and ceil hands back 2^53 although the input was already whole.
TEST(UnaryKernels, Int64PassesThroughDoubleInRounding) {
  // The element is written as an int64_t through the raw pointer. Given as a double, it would lose
  // its last bit before the kernel ran, and the test would pass whatever the kernel did.
  Tensor t({1}, Tensor::option_code(kelto::kInt64, 0));
  *static_cast<int64_t*>(t.getRawData()) = (int64_t(1) << 53) + 1;
  cpu_ceil_templates(&t, &t);
  EXPECT_EQ(*static_cast<int64_t*>(t.getRawData()), int64_t(1) << 53);
}

// The magnitude sqrt(9 + 16) = 5 is real, so the output is a float32 tensor of its own while the
// input is complex64.
TEST(UnaryKernels, ComplexAbsWritesRealMagnitudes) {
  Owned in = make({Value(3, 4)}, kelto::kComplex64);
  Owned out = make({0}, kelto::kFloat32);
  cpu_abs_templates(in.get(), out.get());
  EXPECT_EQ(*static_cast<float*>(out->getRawData()), 5.0f);
}

// Flipping the sign bit would turn 0.0 into -0.0, whereas 0 - x gives +0.0 for both zeros. The two
// zeros compare equal, so the test has to look at the sign bit itself.
TEST(UnaryKernels, NegationGivesPositiveZero) {
  Owned in = make({-0.0, 0.0}, kelto::kFloat32);
  cpu_neg_templates_impl(in.get(), in.get());
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(std::signbit(static_cast<float*>(in->getRawData())[i]));
}

// The error texts are compared whole, so rewording a message in a kernel breaks this test. The add
// kernel has its own wording, which includes the rejected dtype code.
TEST(UnaryKernels, RefuseUnservedDtypes) {
  Owned c = make({Value(1, 1)}, kelto::kComplex64);
  EXPECT_EQ(error_of([&] { cpu_ceil_templates(c.get(), c.get()); }), "Invalid data type");
  EXPECT_EQ(error_of([&] { cpu_clamp_templates(c.get(), c.get(), 0, 1); }), "Invalid data type");
  Owned f = make({1}, kelto::kFloat32);
  // Overwrites the code on a tensor that was built as float32, which gets an unserved dtype past
  // construction and into the kernels.
  f->dtype = 10;
  EXPECT_EQ(error_of([&] { cpu_sin_templates(f.get(), f.get()); }), "Invalid data type");
  EXPECT_EQ(error_of([&] { cpu_tensor_add_templates(1, f.get(), 1, f.get(), f.get(), 0); }),
            "Kelto runtimeError: Not valid dtype 10");
  // Put back before f goes out of scope, so that its cleanup sees the dtype it was built with.
  f->dtype = kelto::kFloat32;
}

// The bounds are float whatever the element type is, so integer and bool rows also test how a
// bound is converted.
struct ClampCase {
  int64_t dtype;
  float min, max;
  Values input, expected;
};

class ClampKernel : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampKernel, ComparesInTheElementClassAndStoresConvertedBounds) {
  const ClampCase& c = GetParam();
  Owned t = make(c.input, c.dtype);
  cpu_clamp_templates(t.get(), t.get(), c.min, c.max);
  expect_values(t.get(), c.expected, "clamp");
}

// Comparing and storing are separate steps. With bounds of -2.7 and 2.7, int32 5 is too large and
// stores 2, the truncated bound. 16777217 against 16777216.0f stays as it is, because as a float
// it equals the bound and isn't greater. NaN fails both comparisons and passes through. When min
// is above max the lower test wins: with min 2 and max 1, 1.5 is below 2 and becomes 2, without
// then being cut to 1, while 3 becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ClampKernel,
    ::testing::Values(ClampCase{kelto::kInt32, -2.7f, 2.7f, {5, -5, 1}, {2, -2, 1}},
                      ClampCase{kelto::kInt32, -100.0f, 16777216.0f, {16777217}, {16777217}},
                      ClampCase{kelto::kBool, 0.5f, 2.0f, {0}, {1}},
                      ClampCase{kelto::kFloat32, -3.4028235e38f, 3.4028235e38f, {-kInf, kNaN}, {-3.4028235e38, kNaN}},
                      ClampCase{kelto::kFloat64, 2.0f, 1.0f, {1.5, 3}, {2, 1}}));

// With bounds 1 and 1.5, x = 1 lies on the edge and keeps its gradient 2, while x = 0 and x = 2
// give 0. NaN is neither below nor above the bounds, so its gradient 4 passes. The output starts
// at 9 to show that the kernel writes the zeros and doesn't just skip those elements.
TEST(ClampGradKernel, PassesTheGradientInsideInclusiveBounds) {
  Owned g = make({1, 2, 3, 4}, kelto::kFloat32);
  Owned x = make({0, 1, 2, kNaN}, kelto::kFloat32);
  Owned out = make({9, 9, 9, 9}, kelto::kFloat32);
  cpu_clamp_grad_templates(g.get(), x.get(), out.get(), 1, 1.5);
  expect_values(out.get(), {0, 2, 0, 4}, "clamp grad");
}

// The exponent is a float for each dtype, so integer rows can have fractional and negative powers.
struct PowerCase {
  int64_t dtype;
  float exponent;
  Values input, expected;
};

class PowKernel : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowKernel, RaisesToTheScalarExponent) {
  const PowerCase& c = GetParam();
  Owned t = make(c.input, c.dtype);
  cpu_pow_templates(t.get(), t.get(), c.exponent);
  expect_values(t.get(), c.expected, "pow");
}

// Integer results are truncated: 2^0.5 = 1.41 gives 1 and 2^-1 = 0.5 gives 0. Bool 0^0 is 1. The
// float nearest to 1/3 isn't a whole number, so -8 raised to it is NaN and not the real cube root
// -2.
INSTANTIATE_TEST_SUITE_P(Table, PowKernel,
                         ::testing::Values(PowerCase{kelto::kInt32, 0.5f, {2}, {1}},
                                           PowerCase{kelto::kInt8, -1.0f, {2}, {0}},
                                           PowerCase{kelto::kBool, 0.0f, {0}, {1}},
                                           PowerCase{kelto::kFloat32, 1.0f / 3.0f, {-8}, {kNaN}},
                                           PowerCase{kelto::kComplex128, 2.0f, {Value(0, 1)}, {Value(-1, 0)}}));

// Floating-point division by zero follows IEEE and gives infinity, while an integer zero divisor
// is defined to give 0, since the machine instruction may trap.
TEST(InvKernel, DividesTheNumeratorWithoutTrapping) {
  Owned f = make({0, 2}, kelto::kFloat32);
  cpu_inv_templates(f.get(), f.get(), 1);
  expect_values(f.get(), {kInf, 0.5}, "float32");
  Owned i = make({2, -1, 0}, kelto::kInt32);
  cpu_inv_templates(i.get(), i.get(), 1);
  expect_values(i.get(), {0, -1, 0}, "int32 (zero divisor gives 0)");
  Owned u = make({2}, kelto::kUint8);
  // The numerator is converted to the element type before dividing: -1 becomes 255 in uint8, and
  // 255 / 2 truncates to 127. Dividing first would give -0.5 and a different result.
  cpu_inv_templates(u.get(), u.get(), -1);
  expect_values(u.get(), {127}, "uint8 numerator wraps to 255");
  Owned z = make({Value(0, 0), Value(0, 1)}, kelto::kComplex64);
  cpu_inv_templates(z.get(), z.get(), 1);
  expect_values(z.get(), {Value(kNaN, kNaN), Value(0, -1)}, "complex");
}

// The real definition is g / sqrt(1 - x^2), negated for acos. At x = 0.5 that is 1 / sqrt(0.75) =
// 1.1547, at x = 1 the root is 0 and the result infinite, and at x = 2 the root of -3 is NaN.
TEST(TrigGradKernels, FollowTheirDefinitions) {
  Owned g = make({1, 1, 1}, kelto::kFloat64);
  Owned x = make({0.5, 1, 2}, kelto::kFloat64);
  Owned out = make({0, 0, 0}, kelto::kFloat64);
  cpu_asin_grad_impl(g.get(), x.get(), out.get());
  expect_values(out.get(), {1.1547005383792515, kInf, kNaN}, "asin grad");
  // The two complex kernels treat g differently, so one isn't simply the negative of the other. At
  // x = 0 the root is 1 and g = 1 + i gives 1 - i for asin, where g is conjugated, but -1 - i for
  // acos, where it is only negated. In the second element g is real, and both results hold the
  // conjugate of 1 / sqrt(1 - x^2), with opposite signs.
  Owned gc = make({Value(1, 1), Value(1, 0)}, kelto::kComplex128);
  Owned xc = make({Value(0, 0), Value(1, 1)}, kelto::kComplex128);
  Owned oc = make({0, 0}, kelto::kComplex128);
  cpu_asin_grad_impl(gc.get(), xc.get(), oc.get());
  expect_values(oc.get(), {Value(1, -1), Value(0.5688644810, -0.3515775843)}, "complex asin grad");
  cpu_acos_grad_impl(gc.get(), xc.get(), oc.get());
  expect_values(oc.get(), {Value(-1, -1), Value(-0.5688644810, 0.3515775843)}, "complex acos grad");
  // Covers the four combinations of g and x. With x true the root is 0, so the quotient would be
  // NaN or infinite, and both of these convert to true; with x false the result is g itself.
  Owned gb = make({0, 0, 1, 1}, kelto::kBool);
  Owned xb = make({0, 1, 0, 1}, kelto::kBool);
  Owned ob = make({0, 0, 0, 0}, kelto::kBool);
  cpu_asin_grad_impl(gb.get(), xb.get(), ob.get());
  expect_values(ob.get(), {0, 1, 1, 1}, "bool asin grad is g or x");
  Owned gi = make({5}, kelto::kInt32);
  Owned xi = make({0}, kelto::kInt32);
  Owned oi = make({0}, kelto::kInt32);
  cpu_acos_grad_impl(gi.get(), xi.get(), oi.get());
  expect_values(oi.get(), {-5}, "int32 acos grad");
}

// ---- tensor with tensor

struct AddCase {
  const char* name;
  bool subtract;
  int64_t dtype;
  // Passed as float for each dtype and converted to the element type by the kernel, before it
  // multiplies.
  float alpha, beta;
  // Zero overwrites C; one adds the result to what C already holds.
  int accumulate;
  // c_before fills C ahead of the call, which gives the accumulating rows a known starting value.
  Values a, b, c_before, expected;
};

class AddSubKernels : public ::testing::TestWithParam<AddCase> {};

// One body serves both operations: alpha * A + beta * B or alpha * A - beta * B, chosen by the
// row's subtract flag.
TEST_P(AddSubKernels, ApplyCoefficientsInTheElementArithmetic) {
  const AddCase& c = GetParam();
  Owned A = make(c.a, c.dtype), B = make(c.b, c.dtype), C = make(c.c_before, c.dtype);
  (c.subtract ? cpu_tensor_sub_templates : cpu_tensor_add_templates)(c.alpha, A.get(), c.beta, B.get(), C.get(),
                                                                      c.accumulate);
  expect_values(C.get(), c.expected, c.name);
}

// Coefficients are converted first: -2.5 and 0.5 become -2 and 0 in int16, so 3 and 7 give -6; 300
// keeps 300 - 256 = 44 in int8. A bool difference is taken in integers and then tested for
// non-zero: 0 - 1 gives 1 like xor, but accumulating onto 1 gives 1 + 0 - 1 = 0, which xor
// followed by or would not. For complex64, coefficient 2 is a full complex factor whose zero
// imaginary part meets infinity and makes NaN, while coefficients of 1 go through a plain addition
// that keeps the imaginary 0.
INSTANTIATE_TEST_SUITE_P(
    Table, AddSubKernels,
    ::testing::Values(
        AddCase{"scaled float32", false, kelto::kFloat32, 2, 3, 0, {1}, {1}, {0}, {5}},
        AddCase{"accumulating float32", false, kelto::kFloat32, 2, 3, 1, {1}, {1}, {1}, {6}},
        AddCase{"int32 truncates alpha", false, kelto::kInt32, 2.9f, 1, 0, {10}, {0}, {0}, {20}},
        AddCase{"int16 truncates beta", true, kelto::kInt16, -2.5f, 0.5f, 0, {3}, {7}, {0}, {-6}},
        AddCase{"int8 wraps", false, kelto::kInt8, 1, 1, 0, {100}, {100}, {0}, {-56}},
        AddCase{"uint8 wraps", true, kelto::kUint8, 1, 1, 0, {3}, {5}, {0}, {254}},
        AddCase{"int8 coefficient keeps low bits", false, kelto::kInt8, 300, 1, 0, {1}, {0}, {0}, {44}},
        AddCase{"bool coefficient is a non-zero test", false, kelto::kBool, 0.5f, -0.0f, 0, {1}, {1}, {0}, {1}},
        AddCase{"bool accumulating difference", true, kelto::kBool, 1, 1, 1, {0, 1}, {1, 0}, {1, 1}, {0, 1}},
        AddCase{"bool plain difference is xor", true, kelto::kBool, 1, 1, 0, {0, 1, 1}, {1, 1, 0}, {0, 0, 0},
                {1, 0, 1}},
        AddCase{"complex64 coefficient loop multiplies", false, kelto::kComplex64, 2, 1, 0, {Value(kInf, 0)},
                {Value(0, 0)}, {Value(0, 0)}, {Value(kInf, kNaN)}},
        AddCase{"complex64 plain loop", false, kelto::kComplex64, 1, 1, 0, {Value(kInf, 0)}, {Value(0, 0)},
                {Value(0, 0)}, {Value(kInf, 0)}},
        AddCase{"float64 widens alpha", false, kelto::kFloat64, 0.1f, 0, 0, {1}, {0}, {0},
                {0.100000001490116119384765625}}),
    case_name);

using BinaryKernel = void (*)(Tensor*, Tensor*, Tensor*);

// Both operands and the output share one dtype. Rows hold a bare function pointer, so a kernel
// with further parameters needs a wrapper.
struct BinaryCase {
  const char* name;
  BinaryKernel kernel;
  int64_t dtype;
  Values a, b, expected;
};

// These fix the accumulate argument to 0, which gives mult and div the three-tensor signature of
// the table.
void mult_kernel(Tensor* a, Tensor* b, Tensor* c) { cpu_tensor_mult_templates(a, b, c, 0); }
void div_kernel(Tensor* a, Tensor* b, Tensor* c) { cpu_tensor_div_templates(a, b, c, 0); }

class BinaryKernels : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryKernels, GiveTheDefinedValues) {
  const BinaryCase& c = GetParam();
  Owned A = make(c.a, c.dtype), B = make(c.b, c.dtype), C = make(Values(c.a.size()), c.dtype);
  c.kernel(A.get(), B.get(), C.get());
  expect_values(C.get(), c.expected, c.name);
}

// Products keep the low bits: 300 * 300 = 90000 becomes 90000 - 65536 = 24464 in int16. Maximum
// and minimum take b only when it compares strictly better, so the first operand stays on ties and
// on NaN: (NaN, 1) gives NaN, but (1, NaN) gives 1, and -0.0 survives against 0.0. Integer powers
// with a negative exponent give 0 unless the base is 1 or -1, where the sign follows the parity:
// (-1)^-3 = -1 and (-1)^-2 = 1. A base of 0 also gives 0 there instead of dividing by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, BinaryKernels,
    ::testing::Values(
        BinaryCase{"mult uint8", mult_kernel, kelto::kUint8, {16}, {16}, {0}},
        BinaryCase{"mult int8", mult_kernel, kelto::kInt8, {100}, {2}, {-56}},
        BinaryCase{"mult int16", mult_kernel, kelto::kInt16, {300}, {300}, {24464}},
        BinaryCase{"mult complex64", mult_kernel, kelto::kComplex64, {Value(1, 2)}, {Value(3, 4)}, {Value(-5, 10)}},
        BinaryCase{"div int32 truncates", div_kernel, kelto::kInt32, {-7, 7}, {2, -2}, {-3, -3}},
        BinaryCase{"div int8 minimum by -1", div_kernel, kelto::kInt8, {-128}, {-1}, {-128}},
        BinaryCase{"div int32 minimum by -1", div_kernel, kelto::kInt32, {-2147483648.0}, {-1}, {-2147483648.0}},
        BinaryCase{"div int64 by zero gives 0", div_kernel, kelto::kInt64, {5, -5}, {0, 0}, {0, 0}},
        BinaryCase{"div uint8 by zero gives 0", div_kernel, kelto::kUint8, {200}, {0}, {0}},
        BinaryCase{"div bool", div_kernel, kelto::kBool, {1, 0, 1}, {1, 1, 0}, {1, 0, 0}},
        BinaryCase{"div complex64", div_kernel, kelto::kComplex64, {Value(1, 2), Value(1, 0)},
                   {Value(3, 4), Value(0, 0)}, {Value(0.44, 0.08), Value(kNaN, kNaN)}},
        BinaryCase{"div float32", div_kernel, kelto::kFloat32, {1, 0}, {0, 0}, {kInf, kNaN}},
        BinaryCase{"maximum float32", cpu_maximum_templates, kelto::kFloat32, {kNaN, 1, -0.0}, {1, kNaN, 0.0},
                   {kNaN, 1, -0.0}},
        BinaryCase{"minimum float32", cpu_minimum_templates, kelto::kFloat32, {kNaN, 1}, {1, kNaN}, {kNaN, 1}},
        BinaryCase{"maximum uint8 unsigned", cpu_maximum_templates, kelto::kUint8, {200}, {100}, {200}},
        BinaryCase{"maximum int8 signed", cpu_maximum_templates, kelto::kInt8, {-56}, {100}, {100}},
        BinaryCase{"pow int32", cpu_element_pow_templates, kelto::kInt32, {2, 2, 0, -1, -1, 1, 0},
                   {10, -1, -1, -3, -2, -5, 0}, {1024, 0, 0, -1, 1, 1, 1}},
        BinaryCase{"pow int8 wraps", cpu_element_pow_templates, kelto::kInt8, {2}, {7}, {-128}},
        BinaryCase{"pow uint8", cpu_element_pow_templates, kelto::kUint8, {3, 2}, {5, 8}, {243, 0}},
        BinaryCase{"pow bool", cpu_element_pow_templates, kelto::kBool, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}},
        BinaryCase{"pow float64", cpu_element_pow_templates, kelto::kFloat64, {2, -8}, {0.5, 3},
                   {1.4142135623730951, -512}}),
    case_name);

// The first call overwrites C with 2 * 3 = 6 and the second adds another 6. For bool, adding means
// or: 0 and 1 is 0, yet the 1 already in C stays.
TEST(BinaryKernels, AccumulateAddsIntoTheOutput) {
  Owned A = make({2, 1}, kelto::kFloat32), B = make({3, 0}, kelto::kFloat32), C = make({0, 0}, kelto::kFloat32);
  cpu_tensor_mult_templates(A.get(), B.get(), C.get(), 0);
  cpu_tensor_mult_templates(A.get(), B.get(), C.get(), 1);
  expect_values(C.get(), {12, 0}, "2 A B");
  Owned ab = make({0}, kelto::kBool), bb = make({1}, kelto::kBool), cb = make({1}, kelto::kBool);
  cpu_tensor_mult_templates(ab.get(), bb.get(), cb.get(), 1);
  expect_values(cb.get(), {1}, "bool accumulate keeps C");
}

// Complex numbers have no order, so the kernel returns without an error and without writing.
// Callers get back whatever C held before.
TEST(BinaryKernels, ComplexMaximumLeavesTheOutputAlone) {
  Owned A = make({Value(1, 1)}, kelto::kComplex64), C = make({Value(7, 7)}, kelto::kComplex64);
  cpu_maximum_templates(A.get(), A.get(), C.get());
  expect_values(C.get(), {Value(7, 7)}, "untouched");
}

// The vector has one entry per column and is added to each of the three rows. A is input and
// output at once, so this also covers the in-place case.
TEST(BinaryKernels, RowBroadcastAdd) {
  Owned A = make({1, 1, 1, 1, 1, 1}, kelto::kInt32, {3, 2});
  Owned b = make({10, 20}, kelto::kInt32);
  cpu_sum2D_rowwise_templates(A.get(), b.get(), A.get());
  expect_values(A.get(), {11, 21, 11, 21, 11, 21}, "rows");
}

// ---- tensor with scalar

template <typename S>
using ScalarKernel = void (*)(Tensor*, Tensor*, S);

// The kernels are templates over the scalar's type, which differs from row to row. The
// std::function hides that type, so one table can hold them all.
struct ScalarCase {
  const char* name;
  std::function<void(Tensor*)> apply;
  int64_t dtype;
  Values input, expected;
};

class ScalarKernels : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarKernels, ConvertTheScalarOnceAndApplyIt) {
  const ScalarCase& c = GetParam();
  Owned t = make(c.input, c.dtype);
  c.apply(t.get());
  expect_values(t.get(), c.expected, c.name);
}

// Binds a kernel to its scalar, both captured by value so that the closure can outlive this call,
// and applies it in place.
template <typename S>
std::function<void(Tensor*)> with(ScalarKernel<S> kernel, S s) {
  return [kernel, s](Tensor* t) { kernel(t, t, s); };
}

using C32 = complex_scalar::complex<float>;
using C64 = complex_scalar::complex<double>;

// The scalar is converted to the element type before use: 300 becomes 44 in uint8, and 250 + 44 =
// 294 wraps to 38. Fractions are cut first, so 3 times 2.75 in int16 is 3 * 2 = 6, not 8. The int8
// value -1 becomes 255 as a uint8 divisor. A complex scalar is true for bool if either part is
// non-zero, but real dtypes take its real part alone, so 0.5i adds 0 to an int32. For complex128
// the factor 2 is 2 + 0i, and 0 times infinity makes the real part NaN.
INSTANTIATE_TEST_SUITE_P(
    Table, ScalarKernels,
    ::testing::Values(
        ScalarCase{"int32 300 on uint8", with<int32_t>(cpu_add_scalar_templates<int32_t>, 300), kelto::kUint8,
                   {250}, {38}},
        ScalarCase{"float -2.7 from int32", with<float>(cpu_sub_scalar_templates<float>, -2.7f), kelto::kInt32, {5},
                   {7}},
        ScalarCase{"float64 300.9 into uint8", with<double>(cpu_mult_scalar_templates<double>, 300.9),
                   kelto::kUint8, {3}, {132}},
        ScalarCase{"float 2.75 into int16", with<float>(cpu_mult_scalar_templates<float>, 2.75f), kelto::kInt16, {3},
                   {6}},
        ScalarCase{"int8 -1 divides uint8", with<int8_t>(cpu_div_scalar_templates<int8_t>, -1), kelto::kUint8,
                   {255, 254}, {1, 0}},
        ScalarCase{"complex half i on bool", with<C32>(cpu_add_scalar_templates<C32>, C32(0, 0.5f)), kelto::kBool,
                   {0, 1}, {1, 1}},
        ScalarCase{"complex half i on int32", with<C32>(cpu_add_scalar_templates<C32>, C32(0, 0.5f)), kelto::kInt32,
                   {4}, {4}},
        ScalarCase{"complex (1,2) into float32", with<C32>(cpu_mult_scalar_templates<C32>, C32(1, 2)),
                   kelto::kFloat32, {3}, {3}},
        ScalarCase{"NaN on bool", with<float>(cpu_mult_scalar_templates<float>, NAN), kelto::kBool, {1}, {1}},
        ScalarCase{"bool subtract true negates", with<bool>(cpu_sub_scalar_templates<bool>, true), kelto::kBool,
                   {0, 1}, {1, 0}},
        ScalarCase{"bool multiply false", with<bool>(cpu_mult_scalar_templates<bool>, false), kelto::kBool, {1, 1},
                   {0, 0}},
        ScalarCase{"bool divide by true", with<bool>(cpu_div_scalar_templates<bool>, true), kelto::kBool, {0, 1},
                   {0, 1}},
        ScalarCase{"int8 minimum by -1", with<int32_t>(cpu_div_scalar_templates<int32_t>, -1), kelto::kInt8, {-128},
                   {-128}},
        ScalarCase{"int16 minimum by -1", with<int32_t>(cpu_div_scalar_templates<int32_t>, -1), kelto::kInt16,
                   {-32768}, {-32768}},
        ScalarCase{"int32 truncating quotient", with<int32_t>(cpu_div_scalar_templates<int32_t>, 2), kelto::kInt32,
                   {-7}, {-3}},
        ScalarCase{"int32 by zero gives 0", with<int32_t>(cpu_div_scalar_templates<int32_t>, 0), kelto::kInt32,
                   {9}, {0}},
        ScalarCase{"uint8 quotient", with<int32_t>(cpu_div_scalar_templates<int32_t>, 2), kelto::kUint8, {7}, {3}},
        ScalarCase{"int32 16777217 on float32", with<int32_t>(cpu_add_scalar_templates<int32_t>, 16777217),
                   kelto::kFloat32, {0}, {16777216}},
        ScalarCase{"float32 by zero", with<float>(cpu_div_scalar_templates<float>, 0.0f), kelto::kFloat32,
                   {1, -1, 0}, {kInf, -kInf, kNaN}},
        ScalarCase{"complex128 times 2", with<double>(cpu_mult_scalar_templates<double>, 2.0), kelto::kComplex128,
                   {Value(1, kInf)}, {Value(kNaN, kInf)}},
        ScalarCase{"complex128 quotient", with<C64>(cpu_div_scalar_templates<C64>, C64(3, 4)), kelto::kComplex128,
                   {Value(1, 2)}, {Value(0.44, 0.08)}}),
    case_name);

// In C++, dividing the minimum by -1 overflows and dividing by zero is undefined, and some
// processors trap on both. The helpers define them as the wrapped minimum and 0. wrap_mul keeps
// the low bits: 65536 * 65536 = 2^32 leaves 0 in 32 bits.
TEST(IntegerArith, CheckedDivideNeverTraps) {
  EXPECT_EQ(kelto::checked_divide<int32_t>(INT32_MIN, -1), INT32_MIN);
  EXPECT_EQ(kelto::checked_divide<int64_t>(INT64_MIN, -1), INT64_MIN);
  EXPECT_EQ(kelto::checked_divide<int64_t>(7, 0), 0);
  EXPECT_EQ(kelto::checked_divide<uint8_t>(255, 2), 127);
  EXPECT_EQ(kelto::wrap_mul<int32_t>(65536, 65536), 0);
  EXPECT_EQ(kelto::wrap_neg<int64_t>(INT64_MIN), INT64_MIN);
}

}  // namespace
