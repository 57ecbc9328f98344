/*
 * Builds tensors through the static factories of Tensor, on device 0 except for one refused call,
 * and compares their elements with literal vectors. The factories return raw pointers, so results
 * are put in a Ptr at once to be freed when the test ends. Elements are read back with a type that
 * must match the dtype code: 4 is read as int32_t, 6 as float, 7 as double, and 8 and 9 as float
 * and double parts of complex numbers. Refused calls go through error_of, which yields the message
 * as text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tensor/complex_scalar.h"
#include "support/test_helpers_shapes.h"

using shapes_test::contains;
using shapes_test::error_of;
using shapes_test::values_of;

namespace {

using Ptr = std::unique_ptr<Tensor>;

TEST(Creation, FillsAndDeviceChecks) {
  Ptr z(Tensor::zeros_with_dtypes({2}, 0, 9));
  EXPECT_EQ(shapes_test::parts_of<double>(z.get()), (std::vector<double>{0, 0, 0, 0}));
  Ptr o(Tensor::ones_with_dtypes({2}, 0, 8));
  EXPECT_EQ(shapes_test::parts_of<float>(o.get()), (std::vector<float>{1, 0, 1, 0}));
  // The fill value is converted to the tensor's dtype, so 2.5 becomes 2 in an int32 tensor.
  Ptr f(Tensor::full_with_dtypes<float>({3}, 2.5f, 0, 4));
  EXPECT_EQ(values_of<int32_t>(f.get()), (std::vector<int32_t>{2, 2, 2}));
  EXPECT_EQ(error_of([] { Tensor::full_with_dtypes(std::vector<int64_t>{2}, complex_scalar::complex<float>(1, 2), 0, 6); }),
            "Kelto runtimeError: Fill non-complex tensor with complex value is not valid.");
  Ptr c(Tensor::full_with_dtypes(std::vector<int64_t>{2}, complex_scalar::complex<float>(1, 2), 0, 9));
  EXPECT_EQ(shapes_test::parts_of<double>(c.get()), (std::vector<double>{1, 2, 1, 2}));
  EXPECT_TRUE(contains(error_of([] { Tensor::empty_with_dtypes({2}, 999, 6); }), "Not exist device: 999"));
}

TEST(Creation, ConjugateAndTriangles) {
  // Four floats make two complex elements, 1+2i and 3-4i; conjugation flips the sign of the second
  // part of each pair.
  auto z = shapes_test::host_tensor<float>({2}, {1, 2, 3, -4}, 8);
  Ptr cz(z->conj_with_templates());
  EXPECT_EQ(shapes_test::parts_of<float>(cz.get()), (std::vector<float>{1, -2, 3, 4}));
  auto m = shapes_test::iota({2, 3, 3});
  // Triangles are cut per matrix over the last two axes. The second matrix starts at flat index 9,
  // so 9 + 1 is row 0, column 1, on the first kept diagonal, while 9 + 4 is on the main diagonal
  // and is cleared.
  Ptr up(m->triu_templates(1));
  EXPECT_EQ(values_of<float>(up.get())[9 + 1], 10);
  EXPECT_EQ(values_of<float>(up.get())[9 + 0], 0);
  EXPECT_EQ(values_of<float>(up.get())[9 + 4], 0);
  Ptr low(m->tril_templates(-1));
  EXPECT_EQ(values_of<float>(low.get()), (std::vector<float>{0, 0, 0, 3, 0, 0, 6, 7, 0, 0, 0, 0, 12, 0, 0, 15, 16, 0}));
  auto v = shapes_test::iota({3});
  EXPECT_TRUE(contains(error_of([&] { v->triu_templates(0); }), "at least two dimensions"));
}

struct RangeCase {
  const char* kind;
  double start, end, step;
  int64_t dtype;
  std::vector<double> expected;
};

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, ProduceTheSequence) {
  const RangeCase& c = GetParam();
  Ptr t(std::string(c.kind) == "arange" ? Tensor::arange(c.start, c.end, c.step, 0, c.dtype)
                                        : Tensor::range(c.start, c.end, c.step, 0, c.dtype));
  // Converting to double lets one expected vector type serve the int32, int64, float and double
  // cases.
  Ptr d(t->astype(7));
  EXPECT_EQ(values_of<double>(d.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Ranges,
    ::testing::Values(RangeCase{"arange", 0, 1, 0.25, 6, {0, 0.25, 0.5, 0.75}},
                      RangeCase{"range", 0, 1, 0.25, 6, {0, 0.25, 0.5, 0.75, 1}},
                      RangeCase{"range", 5, 5, 1, 6, {5}}, RangeCase{"range", 1, 0, -0.5, 6, {1, 0.5, 0}},
                      RangeCase{"range", 3, 100, 0, 6, {3}}, RangeCase{"arange", 0, 3, 1, 5, {0, 1, 2}},
                      RangeCase{"arange", -2.5, 1.5, 1, 4, {-3, -2, -1, 0}},
                      // float64 sequences keep double precision
                      RangeCase{"arange", 0, 0.35, 0.1, 7, {0, 0.1, 0.2, 0.1 + 0.1 + 0.1}}));

TEST(Ranges, RefuseBadArguments) {
  EXPECT_TRUE(contains(error_of([] { Tensor::arange(5, 5, 1, 0, 6); }), "size should >0 ,however size = 0"));
  // The size is signed: (1 - 0) / -0.1 gives -10. For range one more is added for the end, so the
  // next call gives (0 - 1) / 0.5 + 1 = -1.
  EXPECT_TRUE(contains(error_of([] { Tensor::arange(0, 1, -0.1, 0, 6); }), "size should >0 ,however size = -10"));
  EXPECT_TRUE(contains(error_of([] { Tensor::range(1, 0, 0.5, 0, 6); }), "size should >0 ,however size = -1"));
  EXPECT_TRUE(contains(error_of([] { Tensor::arange(3, 100, 0, 0, 6); }), "step should be non zero "));
  EXPECT_TRUE(contains(error_of([] { Tensor::arange(0, INFINITY, 1, 0, 6); }), "within finite size"));
  EXPECT_TRUE(contains(error_of([] { Tensor::arange(NAN, 1, 1, 0, 6); }), "must a legal number"));
  EXPECT_TRUE(contains(error_of([] { Tensor::arange(0, 1, NAN, 0, 6); }), "size should >0"));
  EXPECT_EQ(error_of([] { Tensor::arange(0, 3, 1, 0, 0); }),
            "Kelto runtimeError: range() not impl for bool , complex64 or complex128.");
  // Both the step and the dtype are bad here; the message shows that the step is checked first.
  EXPECT_TRUE(contains(error_of([] { Tensor::arange(0, 3, 0, 0, 0); }), "step should be non zero "));
}

TEST(Ranges, LinspaceAndLogspace) {
  Ptr l(Tensor::linspace(0, 1, 5, 0, 6));
  EXPECT_EQ(values_of<float>(l.get()), (std::vector<float>{0, 0.25, 0.5, 0.75, 1}));
  // A single point is the start, and the end is ignored.
  Ptr one(Tensor::linspace(2, 7, 1, 0, 6));
  EXPECT_EQ(values_of<float>(one.get()), (std::vector<float>{2}));
  EXPECT_TRUE(contains(error_of([] { Tensor::linspace(0, 1, 0, 0, 6); }), "num should >=0 "));
  Ptr g(Tensor::logspace(0, 2, 3, 10, 0, 6));
  EXPECT_EQ(values_of<float>(g.get()), (std::vector<float>{1, 10, 100}));
  // The bounds are exponents: four points from 0 to 3 in base 2 give 1, 2, 4 and 8.
  Ptr gi(Tensor::logspace(0, 3, 4, 2, 0, 4));
  EXPECT_EQ(values_of<int32_t>(gi.get()), (std::vector<int32_t>{1, 2, 4, 8}));
  Ptr g1(Tensor::logspace(3, 5, 1, 2, 0, 6));
  EXPECT_EQ(values_of<float>(g1.get()), (std::vector<float>{8}));
  EXPECT_TRUE(contains(error_of([] { Tensor::logspace(0, 1, 3, 0, 0, 6); }), "base should !=0 "));
}

TEST(StructuredMatrices, EyeAndDiag) {
  // A negative offset moves the ones below the main diagonal, to (1,0) and (2,1), which are flat
  // indices 3 and 7.
  Ptr e(Tensor::eye(3, -1, 0, 6));
  EXPECT_EQ(values_of<float>(e.get()), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  // An offset far below the matrix is accepted and gives zeros, whereas an offset equal to the row
  // count is refused.
  Ptr none(Tensor::eye(3, -5, 0, 6));
  EXPECT_EQ(values_of<float>(none.get()), std::vector<float>(9, 0));
  EXPECT_TRUE(contains(error_of([] { Tensor::eye(3, 3, 0, 6); }), "offset must less than rows"));
  EXPECT_TRUE(contains(error_of([] { Tensor::eye(0, -1, 0, 6); }), "Illegal of rows or offset"));
  auto v = shapes_test::floats({2}, {7, 8});
  // A vector of 2 with offset -1 needs a square of side 2 + 1 = 3 to hold its diagonal.
  Ptr d(v->diag_templates(-1));
  EXPECT_EQ(values_of<float>(d.get()), (std::vector<float>{0, 0, 0, 7, 0, 0, 0, 8, 0}));
  auto m = shapes_test::floats({2, 2}, {1, 2, 3, 4});
  // For a matrix the result keeps the shape and clears what is off the chosen diagonal; it does
  // not extract a vector.
  Ptr dk(m->diag_templates(1));
  EXPECT_EQ(values_of<float>(dk.get()), (std::vector<float>{0, 2, 0, 0}));
  auto r = shapes_test::iota({2, 3});
  EXPECT_TRUE(contains(error_of([&] { r->diag_templates(0); }), "The matrix must be square"));
  auto cube = shapes_test::iota({2, 2, 2});
  EXPECT_TRUE(contains(error_of([&] { cube->diag_templates(0); }), "input should be 1-D or 2-D\n"));
}

}  // namespace
