// Comparison, logical, classification and truth kernels through their Tensor
// methods, where and masked fill, and the dispatch frame's predicates.
#include "support/arith_test_support.h"
#include "hardware/cpu/cpu_comparison.h"
#include "tensor/device_context.h"
#include "tensor/tensor_utils_comparison.h"
#include "tensor/tensor_utils_dispatch.h"

namespace {

using namespace arith_test;
using namespace kelto;

using Method = Tensor* (Tensor::*)(Tensor*);

// One row of the comparison table. `expected` holds 1 for true and 0 for false, and `name` ends up
// in the gtest name with its non-alphanumeric characters replaced by underscores.
struct CompareCase {
  const char* name;
  Method method;
  int64_t a_dtype, b_dtype;
  Values a, b, expected;
};

class Comparisons : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Comparisons, CompareInTheCommonDtype) {
  const CompareCase& c = GetParam();
  Owned a = make(c.a, c.a_dtype), b = make(c.b, c.b_dtype);
  // The method returns a raw pointer that the test must free, so it goes straight into an Owned.
  Owned out((a.get()->*c.method)(b.get()));
  EXPECT_EQ(out->dtype, kBool);
  EXPECT_EQ(out->shape, a->shape);
  expect_values(out.get(), c.expected, c.name);
}

// The rows pin down the common dtype. Converting int8 -1 to uint8 would give 255, making it equal
// to 255 and not less, so the first two rows need a type that holds both values. As a signed byte
// 200 would read as -56 and lose to 100. 16777217 is 2^24 + 1, which float32 cannot hold; it
// rounds to 16777216 and so compares equal.
INSTANTIATE_TEST_SUITE_P(
    Table, Comparisons,
    ::testing::Values(
        CompareCase{"int8 less than uint8 255", &Tensor::less_with_dtypes, kInt8, kUint8, {-1}, {255}, {1}},
        CompareCase{"int8 not equal uint8 255", &Tensor::equal_with_types, kInt8, kUint8, {-1}, {255}, {0}},
        CompareCase{"uint8 compares unsigned", &Tensor::greater_with_dtypes, kUint8, kUint8, {200}, {100}, {1}},
        CompareCase{"int64 rounds to float32", &Tensor::equal_with_types, kInt64, kFloat32, {16777217}, {16777216},
                    {1}},
        CompareCase{"float64 equals complex64", &Tensor::equal_with_types, kFloat64, kComplex64, {2, 2},
                    {Value(2, 0), Value(2, 1)}, {1, 0}},
        CompareCase{"complex equality needs both parts", &Tensor::not_equal_with_types, kComplex64, kComplex64,
                    {Value(1, 2)}, {Value(1, 3)}, {1}},
        CompareCase{"NaN orders nothing", &Tensor::greater_equal_with_dtypes, kFloat32, kFloat32, {kNaN, 1},
                    {1, kNaN}, {0, 0}},
        CompareCase{"NaN is unequal", &Tensor::not_equal_with_types, kFloat64, kFloat64, {kNaN}, {kNaN}, {1}},
        CompareCase{"signed zeros are equal", &Tensor::equal_with_types, kFloat32, kFloat32, {-0.0}, {0.0}, {1}},
        CompareCase{"negative zero is not less", &Tensor::less_with_dtypes, kFloat32, kFloat32, {-0.0}, {0.0}, {0}},
        CompareCase{"int8 with float32", &Tensor::less_equal_with_types, kInt8, kFloat32, {3, 4}, {3.5, 3.5},
                    {1, 0}},
        CompareCase{"bool true above false", &Tensor::greater_with_dtypes, kBool, kBool, {1}, {0}, {1}}),
    case_name);

// Calls the CPU kernels directly, because the Tensor methods refuse complex orderings before a
// result exists. In the second pair the real parts tie at 1, so greater gives 0 and both inclusive
// orderings give 1, whatever the imaginary parts 2 and 3 say.
TEST(Comparisons, ComplexOrderingsUseRealParts) {
  Owned a = make({Value(1, 5), Value(1, 2)}, kComplex128), b = make({Value(0, 9), Value(1, 3)}, kComplex128);
  Owned out = make({0, 0}, kBool);
  cpu_greater_dtypes(a.get(), b.get(), out.get());
  expect_values(out.get(), {1, 0}, "greater");
  cpu_greater_equal_dtypes(a.get(), b.get(), out.get());
  expect_values(out.get(), {1, 1}, "greater_equal");
  // In the first pair 1 <= 0 is false although the imaginary parts, 5 and 9, would say true.
  cpu_less_equal_dtypes(a.get(), b.get(), out.get());
  expect_values(out.get(), {0, 1}, "less_equal");
}

TEST(Comparisons, RefuseComplexOrderingsAndMismatchedShapes) {
  Owned f = make({1}, kFloat32), z = make({Value(1, 0)}, kComplex64);
  // The result is wrapped in an Owned inside the lambda, so a call that fails to throw still frees
  // its tensor before error_of returns "<no error>". The complex operand is tried once as the
  // argument and once as the receiver, since either one must cause the refusal.
  EXPECT_EQ(error_of([&] { Owned r(f->greater_with_dtypes(z.get())); }),
            "Kelto runtimeError: greater() does not support complex inputs.");
  EXPECT_EQ(error_of([&] { Owned r(z->less_equal_with_types(f.get())); }),
            "Kelto runtimeError: less_equal() does not support complex inputs.");
  Owned r(z->equal_with_types(f.get()));
  expect_values(r.get(), {1}, "equality takes complex");
  // Both tensors hold the same six values and differ only in shape, so a check on the element
  // count alone would let them through.
  Owned a = make({1, 2, 3, 4, 5, 6}, kFloat32, {2, 3}), b = make({1, 2, 3, 4, 5, 6}, kFloat32, {3, 2});
  const std::string err = error_of([&] { Owned x(a->equal_with_types(b.get())); });
  // The message carries a source path in the middle, so only its start and its closing function
  // name are matched.
  EXPECT_TRUE(starts_with(err, "Kelto runtimeError: Tensors with different shape ( FILE: ")) << err;
  EXPECT_NE(err.find("FUNC: equal_dtypes\n)"), std::string::npos) << err;
  EXPECT_EQ(error_of([&] { Owned x(z->isposinf_with_dtype()); }),
            "Kelto runtimeError: isposinf() does not support complex inputs.");
}

struct LogicCase {
  const char* name;
  Method method;
  int64_t a_dtype, b_dtype;
  Values a, b, expected;
};

class Logic : public ::testing::TestWithParam<LogicCase> {};

// Shares the table layout of the comparison test, but checks only the values and not the result's
// dtype or shape.
TEST_P(Logic, ReadOperandsAsTruthValues) {
  const LogicCase& c = GetParam();
  Owned a = make(c.a, c.a_dtype), b = make(c.b, c.b_dtype);
  Owned out((a.get()->*c.method)(b.get()));
  expect_values(out.get(), c.expected, c.name);
}

// The rows separate truth values from bit patterns and converted numbers. 2 and -3 are both true,
// so their xor is 0, while a bitwise xor would give -1. 0.5 is true although it truncates to 0 as
// an integer. NaN is true, negative zero is false, and 0+1i is true through its imaginary part
// alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Logic,
    ::testing::Values(LogicCase{"xor int32", &Tensor::logical_xor_with_dtypes, kInt32, kInt32, {2, 0}, {-3, 0}, {0, 0}},
                      LogicCase{"and mixed dtypes", &Tensor::logical_and_templates, kInt32, kFloat32, {2, 2},
                                {0.5, 0}, {1, 0}},
                      LogicCase{"or NaN is true", &Tensor::logical_or_with_dtypes, kFloat64, kInt64, {kNaN, -0.0},
                                {0, 0}, {1, 0}},
                      LogicCase{"and complex imaginary part", &Tensor::logical_and_templates, kComplex64, kComplex64,
                                {Value(0, 1)}, {Value(0, 1)}, {1}},
                      LogicCase{"xor bool", &Tensor::logical_xor_with_dtypes, kBool, kBool, {1, 1, 0}, {1, 0, 0},
                                {0, 1, 0}}),
    case_name);

TEST(Logic, NotAndNonNormalisedBoolBytes) {
  Owned x = make({-0.0, kNaN, 2}, kFloat32);
  Owned n(x->logical_not_with_dtypes());
  expect_values(n.get(), {1, 0, 0}, "not");
  Owned z = make({Value(0, 1)}, kComplex64);
  Owned nz(z->logical_not_with_dtypes());
  expect_values(nz.get(), {0}, "complex not");
  Owned b = make({0, 0}, kBool);
  // The byte is written directly because make assigns through bool, which can only store 0 or 1.
  static_cast<uint8_t*>(b->getRawData())[0] = 2;  // any non-zero byte is true
  Owned nb(b->logical_not_with_dtypes());
  expect_values(nb.get(), {0, 1}, "byte 2 is true");
}

TEST(TruthReductions, ComplexElementsCountBothParts) {
  struct Case {
    Values values;
    int64_t dtype;
    bool all, any;
  };
  // Zeros sit at the end, in the middle and at the start of the lists, so a reduction that looks
  // at only one position would fail a row. 0+1i counts as true for both reductions.
  for (const Case& c : {Case{{kNaN}, kFloat32, true, true}, Case{{-0.0}, kFloat64, false, false},
                        Case{{0, 0, 3}, kInt32, false, true}, Case{{1, 2, 0, 4}, kInt16, false, true},
                        Case{{Value(0, 1)}, kComplex64, true, true},
                        Case{{Value(0, 0), Value(2, 0)}, kComplex128, false, true},
                        Case{{1, 1}, kBool, true, true}}) {
    Owned t = make(c.values, c.dtype);
    // The rows have no names, so a failure is identified by its dtype number.
    EXPECT_EQ(t->all_dtypes(), c.all) << c.dtype;
    EXPECT_EQ(t->any_dtypes(), c.any) << c.dtype;
  }
}

TEST(Classification, FloatAndComplexRules) {
  // 3.4e38 lies just under the largest float32, about 3.4028e38, so it must survive the conversion
  // and still count as finite.
  Owned f = make({kInf, -kInf, kNaN, 3.4e38, 1}, kFloat32);
  Owned fin(f->isfinite_with_dtypes()), inf(f->isinf_with_dtypes()), nan(f->isnan_with_dtypes());
  Owned pos(f->isposinf_with_dtype()), neg(f->isneginf_with_dtype());
  expect_values(fin.get(), {0, 0, 0, 1, 1}, "isfinite");
  expect_values(inf.get(), {1, 1, 0, 0, 0}, "isinf");
  expect_values(nan.get(), {0, 0, 1, 0, 0}, "isnan");
  expect_values(pos.get(), {1, 0, 0, 0, 0}, "isposinf");
  expect_values(neg.get(), {0, 1, 0, 0, 0}, "isneginf");
  // One NaN part is enough to make the element NaN and not finite, yet it is not infinite because
  // neither part is.
  Owned z = make({Value(1, kNaN)}, kComplex128);
  Owned zn(z->isnan_with_dtypes()), zf(z->isfinite_with_dtypes()), zi(z->isinf_with_dtypes());
  expect_values(zn.get(), {1}, "complex isnan");
  expect_values(zf.get(), {0}, "complex isfinite");
  expect_values(zi.get(), {0}, "complex isinf");
  Owned z64 = make({Value(kInf, 0)}, kComplex64);
  Owned z64i(z64->isinf_with_dtypes());
  expect_values(z64i.get(), {1}, "complex64 isinf");
  Owned i = make({-5, 7}, kInt64);
  Owned ifin(i->isfinite_with_dtypes()), iinf(i->isinf_with_dtypes());
  expect_values(ifin.get(), {1, 1}, "integers are finite");
  expect_values(iinf.get(), {0, 0}, "integers are not infinite");
  // The isposinf method throws for complex input, so the kernel is called directly. The output
  // starts at 1 so that a stored 0 would show.
  Owned untouched = make({1}, kBool);
  cpu_isposinf_dtypes(z64.get(), untouched.get());
  expect_values(untouched.get(), {1}, "complex isposinf writes nothing");
}

// ---- where and masked fill

TEST(Where, PromotesTheValueOperands) {
  // int32 and float32 give a float32 result. Had the first value operand's dtype won, the 0.25
  // taken from `y` would have become 0.
  Owned cond = make({1, 0, 1}, kBool), x = make({1, 2, 3}, kInt32), y = make({0.5, 0.25, 0.125}, kFloat32);
  Owned r(where_templates(cond.get(), x.get(), y.get()));
  EXPECT_EQ(r->dtype, kFloat32);
  expect_values(r.get(), {1, 0.25, 3}, "where");
  // A complex128 element is 16 bytes, and checking both parts shows that the imaginary half is
  // copied along with the real one.
  Owned zx = make({Value(1, 2)}, kComplex128), zy = make({Value(3, 4)}, kComplex128), t = make({1}, kBool);
  Owned rz(where_templates(t.get(), zx.get(), zy.get()));
  expect_values(rz.get(), {Value(1, 2)}, "whole complex128 elements");
}

// Each call breaks one rule: value operands of different lengths, then a condition that is not
// bool, then a condition shorter than the values. The last only has to raise some error, so its
// text is left open.
TEST(Where, RefusesMismatchedOperands) {
  Owned x = make({1, 2}, kFloat32), y = make({1, 2, 3}, kFloat32), cond = make({1, 0}, kBool);
  EXPECT_TRUE(starts_with(error_of([&] { Owned r(where_templates(cond.get(), x.get(), y.get())); }),
                          "Kelto runtimeError: Tensors with different shape"));
  Owned int_cond = make({1, 0}, kInt32);
  EXPECT_NE(error_of([&] { Owned r(where_templates(int_cond.get(), x.get(), x.get())); }).find("boolean"),
            std::string::npos);
  Owned short_cond = make({1}, kBool);
  EXPECT_NE(error_of([&] { Owned r(where_templates(short_cond.get(), x.get(), x.get())); }), "<no error>");
}

// `fill` is a std::function because the fill value's type differs from row to row, and the wrapper
// hides it behind one signature.
struct FillCase {
  const char* name;
  std::function<Tensor*(Tensor*, Tensor*)> fill;
  int64_t dtype;
  Values expected;
};

class MaskedFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(MaskedFill, ConvertsTheValueToTheTensorDtype) {
  const FillCase& c = GetParam();
  // Both elements start at 7 and only the first is masked, so a 7 left in second place shows that
  // unmasked elements are kept.
  Owned in = make({7, 7}, c.dtype), mask = make({1, 0}, kBool);
  Owned r(c.fill(in.get(), mask.get()));
  EXPECT_EQ(r->dtype, c.dtype);
  expect_values(r.get(), c.expected, c.name);
}

// Captures the value by copy, since the returned function runs long after this call has ended. V
// is deduced from the argument, so integer rows name int64_t explicitly; a bare 300 would pick
// int.
template <typename V>
std::function<Tensor*(Tensor*, Tensor*)> fill_with(V v) {
  return [v](Tensor* in, Tensor* mask) { return masked_fill_templates<V>(in, mask, v); };
}

// Fractions truncate toward zero, so -2.7 becomes -2 and not -3. NaN is non-zero and fills bool
// with true. 300 wraps to 300 - 256 = 44 in uint8.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskedFill,
    ::testing::Values(FillCase{"2.7 on int16", fill_with(2.7f), kInt16, {2, 7}},
                      FillCase{"minus 2.7 on int32", fill_with(-2.7f), kInt32, {-2, 7}},
                      FillCase{"NaN on bool", fill_with(NAN), kBool, {1, 1}},
                      FillCase{"300 on uint8", fill_with<int64_t>(300), kUint8, {44, 7}},
                      FillCase{"complex i on complex128", fill_with(complex_scalar::complex<double>(0, 1)), kComplex128,
                               {Value(0, 1), 7}},
                      FillCase{"int64 on float64", fill_with<int64_t>(-3), kFloat64, {-3, 7}}),
    case_name);

// Each call starts from a valid float32 fill and changes one thing: the mask's shape, the mask's
// dtype, a bool value, then a complex value. Only the start of each message is compared, because
// source location text may follow.
TEST(MaskedFill, Refusals) {
  Owned f = make({1, 2}, kFloat32), mask = make({1, 0}, kBool), int_mask = make({1, 0}, kInt64);
  Owned wrong = make({1, 0, 1}, kBool);
  EXPECT_TRUE(starts_with(error_of([&] { Owned r(masked_fill_templates(f.get(), wrong.get(), 1.0f)); }),
                          "Kelto runtimeError: Not same shape for masked_fill,please broadcast array first\n ( FILE: "));
  EXPECT_TRUE(starts_with(error_of([&] { Owned r(masked_fill_templates(f.get(), int_mask.get(), 1.0f)); }),
                          "Kelto runtimeError: mask should be boolean tensor\n"));
  EXPECT_TRUE(starts_with(error_of([&] { Owned r(masked_fill_templates(f.get(), mask.get(), true)); }),
                          "Kelto runtimeError: fill  bool tensor with non-boolean value is not valid\n"));
  EXPECT_TRUE(starts_with(
      error_of([&] { Owned r(masked_fill_templates(f.get(), mask.get(), complex_scalar::complex<float>(0, 1))); }),
      "Kelto runtimeError: fill non-Complex tensor with Complex value is not valid\n"));
}

// A masked element was overwritten by a constant, so the input there has no effect on the result
// and its gradient is zero. The unmasked 2+2i passes through whole.
TEST(MaskedFill, GradientPassesWhereTheMaskIsFalse) {
  Owned g = make({Value(1, 1), Value(2, 2)}, kComplex128), mask = make({1, 0}, kBool);
  Owned r(masked_fill_grad_templates(g.get(), g.get(), mask.get()));
  expect_values(r.get(), {Value(0, 0), Value(2, 2)}, "grad");
  Tensor bad({2}, Tensor::option_code(kFloat32, 0));
  // The dtype is overwritten by hand to reach the kernel's rejection branch, and put back below so
  // that the tensor is destroyed with the dtype it was built with.
  bad.dtype = 10;
  Owned out = make({0, 0}, kFloat32);
  EXPECT_EQ(error_of([&] { cpu_masked_fill_grad_templates(&bad, mask.get(), out.get()); }), "Invalid data type");
  bad.dtype = kFloat32;
}

// ---- dispatch frame

TEST(DispatchFrame, Predicates) {
  // The accepted values are the host's 0, both ends of the range 1000 to 1008, and 10000. The
  // rejected ones lie one step outside those limits.
  EXPECT_TRUE(check_dev(0));
  EXPECT_TRUE(check_dev(1000));
  EXPECT_TRUE(check_dev(1008));
  EXPECT_TRUE(check_dev(10000));
  EXPECT_FALSE(check_dev(999));
  EXPECT_FALSE(check_dev(1009));
  EXPECT_FALSE(check_dev(9999));
  // Values(9) is nine zeros; only the extents matter here. All of them must be equal, for any
  // number of dimensions, so a scalar with none also passes.
  Owned sq = make(Values(9), kFloat32, {3, 3}), cube = make(Values(8), kFloat32, {2, 2, 2});
  Owned rect = make(Values(6), kFloat32, {2, 3});
  EXPECT_TRUE(isSquared(sq.get()));
  EXPECT_TRUE(isSquared(cube.get()));
  EXPECT_FALSE(isSquared(rect.get()));
  Tensor scalar({}, Tensor::option_code(kFloat32, 0));
  EXPECT_TRUE(isSquared(&scalar));
}

// The first callback is the host back end and the second the GPU one. Agreeing host tensors must
// run the first and return true, while mixed devices must return false and run neither, which the
// FAIL callbacks enforce.
TEST(DispatchFrame, AgreeingRoutingReportsMixedDevices) {
  Owned a = make({1}, kFloat32), b = make({1}, kFloat32);
  int host_calls = 0;
  EXPECT_TRUE(route_agreeing({a.get(), b.get()}, [&] { ++host_calls; }, [] { FAIL(); }));
  b->device = 1000;  // a tensor that claims a GPU; no back end may run
  EXPECT_FALSE(route_agreeing({a.get(), b.get()}, [] { FAIL(); }, [] { FAIL(); }));
  // The buffer is host memory, so the device is set back before `b` is released.
  b->device = 0;
  EXPECT_EQ(host_calls, 1);
  device::CPUDeviceContext context;
  // Calling through the const base reference checks that Wait is reachable from the general
  // interface; on the host it only has to return.
  const device::DeviceContext& base = context;
  base.Wait();
}

}  // namespace
