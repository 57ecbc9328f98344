// Tensor methods of arithmetic and unary math: result dtypes from the
// promotion tables, the in-place cast rules and their refusals.
#include "support/arith_test_support.h"
#include "tensor/tensor_promotion.h"
#include "tensor/tensor_utils_math.h"

namespace {

using namespace arith_test;
using namespace kelto;

// Division promotes the two operands first and then the result with float32. The code 10 lies past
// the ten real dtypes and is carried through both tables unchanged, so an invalid operand cannot
// turn into a valid result type.
TEST(PromotionTables, AreSymmetricAndDivisionPromotesWithFloat32) {
  for (int64_t a = 0; a < 10; ++a) {
    for (int64_t b = 0; b < 10; ++b) {
      EXPECT_EQ(tensorT::promoteTypes(a, b), tensorT::promoteTypes(b, a));
      EXPECT_EQ(tensorT::DivideTypes(a, b), tensorT::promoteTypes(tensorT::promoteTypes(a, b), kFloat32));
    }
    EXPECT_EQ(tensorT::promoteTypes(a, 10), 10);
    EXPECT_EQ(tensorT::DivideTypes(10, a), 10);
  }
}

// With scalar set, b is the dtype of a scalar operand and a that of the tensor. The tensor then
// often keeps its type: int16 with an int64 scalar stays int16. A scalar of a higher kind still
// changes it, as bool with int8 gives int64, and a complex128 scalar widens complex64.
struct PromotionCase {
  int64_t a, b;
  bool scalar;
  int64_t expected;
};

class Promotion : public ::testing::TestWithParam<PromotionCase> {};

TEST_P(Promotion, FollowsTheTables) {
  const PromotionCase& c = GetParam();
  EXPECT_EQ(tensorT::promoteTypes(c.a, c.b, c.scalar), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Promotion,
                         ::testing::Values(PromotionCase{kUint8, kInt8, false, kInt16},
                                           PromotionCase{kUint8, kInt8, true, kUint8},
                                           PromotionCase{kBool, kInt8, true, kInt64},
                                           PromotionCase{kBool, kUint8, true, kUint8},
                                           PromotionCase{kFloat64, kComplex64, false, kComplex128},
                                           PromotionCase{kFloat64, kComplex64, true, kComplex64},
                                           PromotionCase{kInt64, kFloat32, false, kFloat32},
                                           PromotionCase{kComplex64, kFloat64, true, kComplex64},
                                           PromotionCase{kComplex64, kComplex128, true, kComplex128},
                                           PromotionCase{kInt16, kInt64, true, kInt16}));

// This plain test can share the name Promotion with the fixture above, because the parameterised
// cases are registered as Table/Promotion.
TEST(Promotion, DivisionAndFloatingResults) {
  EXPECT_EQ(tensorT::DivideTypes(kInt64, kInt64), kFloat32);
  EXPECT_EQ(tensorT::DivideTypes(kInt64, kFloat64), kFloat64);
  // Bool and the integers have no fractional values, so dividing them moves to float32; the
  // floating and complex types below already hold a quotient and keep their dtype.
  for (int64_t t : {kBool, kUint8, kInt8, kInt16, kInt32, kInt64}) EXPECT_EQ(tensorT::DivideTypes(t, t), kFloat32);
  for (int64_t t : {kFloat32, kFloat64, kComplex64, kComplex128}) EXPECT_EQ(tensorT::DivideTypes(t, t), t);
}

// ---- tensor with tensor

struct BinaryDtypeCase {
  // The case_name generator at the instantiation turns this field into the test's name, so it
  // should differ between rows.
  const char* name;
  // A pointer to member function lets one test body run add, subtract, multiply and divide.
  Tensor* (Tensor::*method)(Tensor*);
  int64_t a, b, expected;
};

class TensorArithmeticDtypes : public ::testing::TestWithParam<BinaryDtypeCase> {};

TEST_P(TensorArithmeticDtypes, ComputeInThePromotedType) {
  const BinaryDtypeCase& c = GetParam();
  Owned a = make({6, 3}, c.a), b = make({3, 2}, c.b);
  // The call operator binds tighter than ->*, so the parentheses around the member access are
  // required.
  Owned r((a.get()->*c.method)(b.get()));
  EXPECT_EQ(r->dtype, c.expected);
  // The left operand keeps its dtype, so promotion must not convert the caller's tensor in place.
  EXPECT_EQ(a->dtype, c.a);
}

// Where neither type can hold the other the result is wider than both: int8 with uint8 gives
// int16, and float64 with complex64 gives complex128, whose parts are float64.
INSTANTIATE_TEST_SUITE_P(
    Table, TensorArithmeticDtypes,
    ::testing::Values(BinaryDtypeCase{"int8 plus uint8", &Tensor::add_tensor_templates, kInt8, kUint8, kInt16},
                      BinaryDtypeCase{"int32 over int32", &Tensor::div_tensor_templates, kInt32, kInt32, kFloat32},
                      BinaryDtypeCase{"float64 times complex64", &Tensor::mult_tensor_templates, kFloat64, kComplex64,
                                      kComplex128},
                      BinaryDtypeCase{"bool plus bool", &Tensor::add_tensor_templates, kBool, kBool, kBool},
                      BinaryDtypeCase{"int16 minus float64", &Tensor::sub_tensor_templates, kInt16, kFloat64,
                                      kFloat64}),
    case_name);

// The operands are converted before dividing. Integer division would give 1 instead of 1.5, and 1
// / 0 has the value infinity just because it is done in floating point.
TEST(TensorArithmetic, QuotientOfIntegersIsFloat32) {
  Owned a = make({3, 1}, kInt32), b = make({2, 0}, kInt32);
  Owned r(a->div_tensor_templates(b.get()));
  expect_values(r.get(), {1.5, kInf}, "3 / 2 and 1 / 0");
}

// The rows order the kinds as bool, integer, floating, complex. An in-place operation accepts an
// operand of the same or a lower kind, whatever its width, so uint8 accepts int64 while int64
// refuses float32.
struct InplaceCase {
  int64_t self, other;
  bool accepted;
};

class InplaceCastRule : public ::testing::TestWithParam<InplaceCase> {};

TEST_P(InplaceCastRule, AcceptsOnlyWhatTheTensorCanHold) {
  const InplaceCase& c = GetParam();
  Owned a = make({1, 0}, c.self), b = make({1, 1}, c.other);
  const std::string err = error_of([&] { a->add_tensor_inplace_templates(b.get()); });
  if (c.accepted) {
    // error_of returns this marker when the callable finishes without throwing.
    EXPECT_EQ(err, "<no error>");
    EXPECT_EQ(a->dtype, c.self);
  } else {
    // The text contains the source position of the throw, so moving that statement in the library
    // changes the message and this string has to follow.
    EXPECT_TRUE(starts_with(err, "Kelto runtimeError: Not supported data type casting. ( FILE: src/tensor/tensor_math. "
                                 "LINE: 1054. FUNC: add_tensor_inplace_templates\n)"))
        << err;
    // The refusal must come before the first write, which leaves the tensor with its original 1
    // and 0.
    expect_values(a.get(), {1, 0}, "unchanged");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InplaceCastRule,
                         ::testing::Values(InplaceCase{kFloat32, kInt64, true}, InplaceCase{kInt64, kFloat32, false},
                                           InplaceCase{kBool, kBool, true}, InplaceCase{kBool, kInt8, false},
                                           InplaceCase{kInt8, kBool, true}, InplaceCase{kFloat64, kComplex64, false},
                                           InplaceCase{kComplex64, kFloat64, true},
                                           InplaceCase{kUint8, kInt64, true}));

// The other operand is converted to the tensor's type before the addition: 300 becomes 300 - 256 =
// 44 in int8, and 1 + 44 = 45.
TEST(TensorArithmetic, InplaceNarrowsTheOtherOperand) {
  Owned a = make({1}, kInt8), b = make({300}, kInt64);
  a->add_tensor_inplace_templates(b.get());
  expect_values(a.get(), {45}, "300 arrives as 44");
}

// In-place division follows the division table and not the plain one. An int32 pair is refused
// because its quotient would be float32, while float32 divided by float64 is accepted, since the
// width may shrink within a kind.
TEST(TensorArithmetic, InplaceDivisionRule) {
  struct Case {
    int64_t self, other;
    bool accepted;
  };
  for (const Case& c : {Case{kFloat32, kFloat64, true}, Case{kFloat64, kComplex64, false},
                        Case{kInt32, kInt32, false}, Case{kComplex64, kComplex128, true},
                        Case{kComplex128, kInt16, true}, Case{kFloat64, kInt8, true}}) {
    Owned a = make({4}, c.self), b = make({2}, c.other);
    const std::string err = error_of([&] { a->div_tensor_inplace_templates(b.get()); });
    EXPECT_EQ(err == "<no error>", c.accepted) << c.self << " / " << c.other << ": " << err;
    // A refused case has no quotient to look at, so the value 4 / 2 is read for accepted ones
    // alone.
    if (c.accepted) expect_values(a.get(), {2}, "quotient");
  }
}

// There are two wordings: one for bool on both sides, and one for a single bool operand, shown
// here by an int32 tensor with a bool subtrahend.
TEST(TensorArithmetic, SubtractionRefusesBool) {
  Owned b = make({1}, kBool), i = make({1}, kInt32);
  EXPECT_EQ(error_of([&] { Owned r(b->sub_tensor_templates(b.get())); }),
            "Kelto runtimeError: Subtraction, the `-` operator, with two bool tensors is not supported. ");
  EXPECT_EQ(error_of([&] { i->sub_tensor_inplace_templates(b.get()); }),
            "Kelto runtimeError: Subtraction, the `-` operator, with a bool tensor is not supported. ");
}

TEST(TensorArithmetic, ShapesMustAgree) {
  // Both tensors hold six elements, so a check on the element count would let them through; the
  // shapes themselves have to be compared.
  Owned a = make({1, 2, 3, 4, 5, 6}, kFloat32, {2, 3}), b = make({1, 2, 3, 4, 5, 6}, kFloat32, {3, 2});
  EXPECT_TRUE(starts_with(error_of([&] { Owned r(a->add_tensor_templates(b.get())); }),
                          "Kelto runtimeError: Incompatible shape: lhs has a shape of ( 2, 3 ) , rhs has a shape of ( "
                          "3, 2 ) . ( FILE: "));
  EXPECT_EQ(error_of([&] { Owned r(a->mult_tensor_templates(b.get())); }),
            "Kelto runtimeError: Incompatible dims (Tensor::el_mult)");
  EXPECT_EQ(error_of([&] { Owned r(a->div_tensor_templates(b.get())); }),
            "Kelto runtimeError: Incompatible dims (Tensor::div)");
  EXPECT_TRUE(starts_with(error_of([&] { Owned r(a->sub_tensor_templates(b.get())); }),
                          "Kelto runtimeError: Incompatible shape ("));
}

TEST(TensorArithmetic, ListSumTakesTheFirstDtype) {
  Owned f = make({1.5}, kFloat32), i = make({2}, kInt32);
  // The result is the sum of the list, and the receiver adds nothing of its own: 1.5 + 2 + 2 =
  // 5.5, where counting f again would give 7.
  Owned r(f->add_tensors_list_templates({f.get(), i.get(), i.get()}));
  EXPECT_EQ(r->dtype, kFloat32);
  expect_values(r.get(), {5.5}, "sum");
  // With the int32 tensor first the sum has dtype int32, and the float32 tensor that follows
  // cannot be added to it in place.
  EXPECT_NE(error_of([&] { Owned x(f->add_tensors_list_templates({i.get(), f.get()})); }).find("casting"),
            std::string::npos);
  // An empty list has no first tensor to take a dtype from, so it has to raise an error.
  EXPECT_NE(error_of([&] { Owned x(f->add_tensors_list_templates({})); }), "<no error>");
}

TEST(TensorArithmetic, MaximumMinimumAndPower) {
  Owned a = make({1, 5}, kInt8), b = make({3, 2}, kFloat32);
  Owned mx(Tensor::maximum_templates(a.get(), b.get()));
  EXPECT_EQ(mx->dtype, kFloat32);
  expect_values(mx.get(), {3, 5}, "maximum");
  // Complex numbers have no ordering, so an elementwise minimum is refused for them.
  Owned c = make({Value(1, 1)}, kComplex64);
  EXPECT_EQ(error_of([&] { Owned r(Tensor::minimum_templates(c.get(), c.get())); }),
            "Kelto runtimeError: minimum() is not supported for complex tensors");
  // A bool base is promoted with the exponent's int32, giving 1^3 = 1 and 0^2 = 0. The reverse
  // order is refused, since a bool exponent is not accepted.
  Owned base = make({1, 0}, kBool), e = make({3, 2}, kInt32);
  Owned p(Tensor::element_pow_templates(base.get(), e.get()));
  EXPECT_EQ(p->dtype, kInt32);
  expect_values(p.get(), {1, 0}, "bool base in int32");
  EXPECT_EQ(error_of([&] { Owned r(Tensor::element_pow_templates(e.get(), base.get())); }),
            "Kelto runtimeError: Not support bool exponent in power().");
}

// ---- tensor with scalar

TEST(ScalarArithmetic, ResultDtypesFollowTheScalarTable) {
  Owned b = make({1, 0}, kBool);
  Owned u = make({250}, kUint8);
  Owned i = make({3}, kInt32);
  Owned d = make({1}, kFloat64);
  {
    // A bool scalar keeps the tensor bool, where addition acts as a logical or: 1 + 1 stays 1.
    Owned r(b->add_scalar_templates(true));
    EXPECT_EQ(r->dtype, kBool);
    expect_values(r.get(), {1, 1}, "logical or");
  }
  {
    // An integer scalar is of a higher kind than bool, and the table then gives int64, not the
    // scalar's own int32.
    Owned r(b->add_scalar_templates<int32_t>(1));
    EXPECT_EQ(r->dtype, kInt64);
  }
  {
    // The scalar does not widen the tensor. 300 wraps to 44 in uint8, and 250 + 44 = 294 wraps
    // again to 38.
    Owned r(u->add_scalar_templates<int32_t>(300));
    EXPECT_EQ(r->dtype, kUint8);
    expect_values(r.get(), {38}, "44 added modulo 256");
  }
  {
    Owned r(i->add_scalar_templates(2.5f));
    EXPECT_EQ(r->dtype, kFloat32);
    expect_values(r.get(), {5.5}, "float result");
  }
  {
    // Even with an integer scalar the division is a true one, so 3 / 2 gives 1.5 in float32.
    Owned r(i->div_scalar_templates<int32_t>(2));
    EXPECT_EQ(r->dtype, kFloat32);
    expect_values(r.get(), {1.5}, "true division");
  }
  {
    Owned r(d->add_scalar_templates(0.1f));
    // The scalar was already rounded to float32 before it was widened, so the expected value needs
    // the same cast; the double literal 0.1 is a slightly different number.
    expect_values(r.get(), {1.0 + static_cast<double>(0.1f)}, "float32 nearest to 0.1, widened");
  }
  {
    Owned r(d->add_scalar_templates(complex_scalar::complex<float>(0, 1)));
    // A complex64 scalar decides the result even for a float64 tensor, as in the scalar row of the
    // promotion table. Two tensors of these types would give complex128.
    EXPECT_EQ(r->dtype, kComplex64);
  }
  {
    Owned r(i->div_scalar_templates(complex_scalar::complex<float>(0, 1)));
    EXPECT_EQ(r->dtype, kComplex64);
  }
}

TEST(ScalarArithmetic, InplaceRefusals) {
  Owned b = make({1}, kBool), i = make({3}, kInt32), f = make({1}, kFloat32);
  // Just the common beginning of the message is compared, which leaves out the position and
  // function that differ between the calls.
  const std::string cast = "Kelto runtimeError: Not supported data type casting. ( FILE: src/tensor/tensor_math";
  EXPECT_TRUE(starts_with(error_of([&] { b->add_scalar_inplace_templates<int32_t>(1); }), cast));
  EXPECT_TRUE(starts_with(error_of([&] { i->add_scalar_inplace_templates(2.5f); }), cast));
  EXPECT_TRUE(
      starts_with(error_of([&] { f->add_scalar_inplace_templates(complex_scalar::complex<float>(0, 1)); }), cast));
  // Division in place is refused for an int32 tensor even with an integer scalar, because the
  // quotient would need a floating type.
  EXPECT_EQ(error_of([&] { i->div_scalar_inplace_templates<int32_t>(2); }),
            "Kelto runtimeError: Non-Float or Non-Complexdata divide in-place is not supported.");
  EXPECT_EQ(error_of([&] { f->div_scalar_inplace_templates(complex_scalar::complex<float>(0, 1)); }),
            "Kelto runtimeError: Non Complex  divides non-complex data in-place is not supported.");
  EXPECT_EQ(error_of([&] { Owned r(i->sub_scalar_templates(true)); }),
            "Kelto runtimeError: Subtraction, the `-` operator, with a bool tensor is not supported. ");
  EXPECT_EQ(error_of([&] { Owned r(b->sub_scalar_templates(true)); }),
            "Kelto runtimeError: Subtraction, the `-` operator, with two bool tensors is not supported. ");
  // The scalar is a float here, so the wording for a single bool operand is used, not the one for
  // two.
  EXPECT_EQ(error_of([&] { Owned r(b->sub_scalar_templates(1.0f)); }),
            "Kelto runtimeError: Subtraction, the `-` operator, with a bool tensor is not supported. ");
  // The tensor went through several refused operations above and must still hold its first value.
  expect_values(i.get(), {3}, "unchanged after refusals");
}

TEST(ScalarArithmetic, InplaceFormsKeepTheDtype) {
  Owned c = make({Value(1, 1)}, kComplex64);
  // A real scalar becomes (2, 0), so just the real part moves: (1, 1) becomes (3, 1).
  c->add_scalar_inplace_templates(2.0f);
  expect_values(c.get(), {Value(3, 1)}, "adds (2, 0)");
  Owned z = make({Value(2, 2)}, kComplex64);
  // (2 + 2i) / i = (2 + 2i) * (-i) = 2 - 2i. The complex128 scalar is accepted by a complex64
  // tensor because it is of the same kind.
  z->div_scalar_inplace_templates(complex_scalar::complex<double>(0, 1));
  expect_values(z.get(), {Value(2, -2)}, "narrowed complex128 scalar");
  Owned f = make({3}, kFloat64);
  f->mult_scalar_inplace_templates<double>(0.5);
  expect_values(f.get(), {1.5}, "float64");
  Owned s = make({3}, kInt16);
  s->sub_scalar_inplace_templates<int32_t>(5);
  expect_values(s.get(), {-2}, "int16");
}

// Adding zero leaves the values as they are, which makes it the case where returning the operand's
// own buffer would be tempting. The storage must still be separate, or a later in-place change to
// one tensor would alter the other.
TEST(ScalarArithmetic, NewFormSharesNothingWithTheOperand) {
  Owned t = make({1, 2}, kFloat32);
  Owned r(t->add_scalar_templates<int32_t>(0));
  EXPECT_NE(r->getRawData(), t->getRawData());
}

// ---- unary front ends

TEST(UnaryFrontEnds, ResultDtypes) {
  Owned i = make({1, 4}, kInt32);
  Owned d = make({1, 4}, kFloat64);
  Owned z = make({Value(3, 4)}, kComplex128);
  Owned b = make({1, 0}, kBool);
  Owned e(i->exp_templates());
  EXPECT_EQ(e->dtype, kFloat32);
  Owned e64(d->exp_templates());
  EXPECT_EQ(e64->dtype, kFloat64);
  // The plain exp() computes in the tensor's own dtype, whereas exp_templates above moves integers
  // to float32.
  Owned native(i->exp());
  EXPECT_EQ(native->dtype, kInt32);
  // The magnitude of a complex number is real, so complex128 gives float64: sqrt(9 + 16) = 5.
  Owned a(z->abs_templates());
  EXPECT_EQ(a->dtype, kFloat64);
  expect_values(a.get(), {5}, "magnitude");
  // The operand is a temporary that is destroyed at the end of this statement, so the result has
  // to own its storage to be read below.
  Owned c(make({1, 9}, kInt64)->clamp_templates(2.0f, 3.0f));
  EXPECT_EQ(c->dtype, kFloat32);
  expect_values(c.get(), {2, 3}, "clamped");
  // Integer bounds on a bool tensor promote like an integer scalar, hence int64.
  Owned cb(b->clamp_templates(0, 5));
  EXPECT_EQ(cb->dtype, kInt64);
  // Unlike the clamp bounds, a float exponent does not promote the tensor: int32 stays int32, and
  // 4 becomes 16.
  Owned sq(i->pow_templates(2.0f));
  EXPECT_EQ(sq->dtype, kInt32);
  expect_values(sq.get(), {1, 16}, "squares");
  Owned r(i->reciprocal_templates());
  EXPECT_EQ(r->dtype, kFloat32);
  expect_values(r.get(), {1, 0.25}, "reciprocal");
  Owned s(b->sign_templates());
  EXPECT_EQ(s->dtype, kBool);
}

TEST(UnaryFrontEnds, Refusals) {
  Owned b = make({1}, kBool), z = make({Value(1, 1)}, kComplex64), i = make({1}, kInt32);
  EXPECT_EQ(error_of([&] { Owned r(b->abs_templates()); }), "Kelto runtimeError: abs() op can not used for Bool tensor. ");
  EXPECT_EQ(error_of([&] { Owned r(z->ceil_templates()); }),
            "Kelto runtimeError: ceil() op can not used for Complex tensor. ");
  EXPECT_EQ(error_of([&] { Owned r(b->round_templates()); }),
            "Kelto runtimeError: round() op can not used for Bool tensor. ");
  EXPECT_EQ(error_of([&] { Owned r(b->neg_templates()); }), "Kelto runtimeError: neg_() is not supported for bool tensor.");
  EXPECT_EQ(error_of([&] { i->reciprocal_inplace_templates(); }),
            "Kelto runtimeError: Non-Float or Non-Complexdata divide scalar in-place is not supported.");
  // The root of an int32 tensor would need a floating type, so the in-place form cannot store it.
  // Its message is left open here.
  EXPECT_NE(error_of([&] { i->sqrt_inplace_templates(); }), "<no error>");
  EXPECT_EQ(error_of([&] { z->clamp_inplace_templates(0.0f, 1.0f); }),
            "Kelto runtimeError: clamp() is not supported for Complex types");
  // The bounds must be strictly ordered, so equal ones are refused. The message prints them with
  // six decimals.
  const std::string equal = error_of([&] { Owned r(i->clamp_templates(1.0f, 1.0f)); });
  EXPECT_TRUE(starts_with(equal, "Kelto runtimeError: min should smaller than max.min = 1.000000 max = 1.000000 ( FILE: "))
      << equal;
  // This literal is the largest finite float32, which callers can pass when they want a lower
  // bound alone.
  Owned open(i->clamp_templates(1.0f, 3.4028235e38f));
  expect_values(open.get(), {1}, "an absent upper bound");
}

TEST(UnaryFrontEnds, ClampGradientAndNativeComplexAbs) {
  Owned x = make({0, 1, 2}, kInt32);
  Owned g = make({5, 6, 7}, kFloat32);
  // The gradient passes where 1 <= x <= 2 and is zero elsewhere. The input 1 lies on the lower
  // bound and 2 on the upper, and both let their gradient through. The result has the float32
  // dtype of the gradient, not the int32 of x.
  Owned r(x->clamp_grad_templates(g.get(), 1.0f, 2.0f));
  EXPECT_EQ(r->dtype, kFloat32);
  expect_values(r.get(), {0, 6, 7}, "inclusive bounds");
  Owned z = make({Value(3, 4)}, kComplex64);
  // abs_ works in place and cannot change the dtype, so the magnitude 5 is stored as 5 + 0i;
  // abs_templates returns a real tensor instead.
  z->abs_();
  expect_values(z.get(), {Value(5, 0)}, "magnitude kept in the complex dtype");
}

// ---- power gradients

TEST(PowerGradients, ZeroWhereThePowerIsUndefined) {
  Owned input = make({0, 2}, kFloat32), exp = make({0, 3}, kFloat32), ones = make({1, 1}, kFloat32);
  // The formula exp * input^(exp - 1) gives 0 * infinity, a NaN, for input 0 and exponent 0, and
  // the function has to return 0 there. For 2 and 3 it gives 3 * 2^2 = 12.
  Owned base(power_grad_of_base_impl(ones.get(), input.get(), exp.get()));
  expect_values(base.get(), {0, 12}, "d/d input");
  const double e = std::exp(1.0);
  Owned in2 = make({0, e}, kFloat32), two = make({2, 2}, kFloat32);
  Owned out(Tensor::element_pow_templates(in2.get(), two.get()));
  // The fourth argument is the power already computed by the forward call. At input 0 the product
  // log(0) * 0^2 would be NaN, so 0 is expected; at e the logarithm is 1, which leaves e^2.
  Owned grad(power_grad_of_exp_impl(ones.get(), in2.get(), two.get(), out.get()));
  const Values g = read(grad.get());
  EXPECT_EQ(g[0].real(), 0.0);
  EXPECT_NEAR(g[1].real(), e * e, 1e-4);
}

// For complex operands both derivatives are conjugated whole: g conj(exp input^(exp - 1))
// and g conj(log(input) input^exp).
TEST(PowerGradients, ComplexExponentIsConjugatedWithThePower) {
  // Base and exponent both have an imaginary part, so conjugating just one factor of the
  // derivative would give a different number.
  const Value a(1.2, 0.5), b(0.7, -0.3), g(0.5, -1.5);
  Owned input = make({a}, kComplex128), exp = make({b}, kComplex128), grad = make({g}, kComplex128);
  Owned base(power_grad_of_base_impl(grad.get(), input.get(), exp.get()));
  expect_values(base.get(), {g * std::conj(b * std::pow(a, b - 1.0))}, "d/d input");
  Owned out(Tensor::element_pow_templates(input.get(), exp.get()));
  Owned power(power_grad_of_exp_impl(grad.get(), input.get(), exp.get(), out.get()));
  expect_values(power.get(), {g * std::conj(std::log(a) * std::pow(a, b))}, "d/d exp");
}

}  // namespace
