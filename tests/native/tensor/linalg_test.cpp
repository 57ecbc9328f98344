/*
 * Compares the tensor library's matrix products, trace, tensordot, Kronecker product, eigenvalue
 * solvers and complex-part helpers with a plain loop or with numbers worked out by hand. Small
 * tensors are built from explicit values or a counting pattern, passed to the library as raw
 * pointers and read back as vectors. The inputs are mostly small integers, so results are exact
 * and are compared with equality; tolerances appear in the eigenvalue test alone. Dtypes travel as
 * integer codes, and the element type given to make or values_of has to agree with the code of the
 * tensor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "tensor/complex_scalar.h"
#include "reduce_test_util.h"
#include "tensor/dtypes.h"
#include "tensor/tensor_utils_linalg.h"
#include "tensor/tensor_utils_create.h"
#include "utils/convert.h"

namespace {

using namespace reduce_test;
using P = std::unique_ptr<Tensor>;

// Fills a tensor with a short repeating pattern, so neighbours differ while products stay small.
// For real types with starts 1 and 2 the values run 1..5 and 2..6, and a sum over four products is
// at most 4 * 5 * 6 = 120, which still fits int8.
template <typename T>
P make_counting(const std::vector<int64_t>& shape, int64_t dtype, int start) {
  int64_t n = 1;
  for (int64_t e : shape) n *= e;
  std::vector<T> v(n);
  for (int64_t k = 0; k < n; ++k) {
    if constexpr (std::is_same_v<T, bool>) {
      v[k] = (k + start) % 2 == 0;
    } else if constexpr (kelto::is_complex_scalar<T>::value) {
      v[k] = T(static_cast<float>(k % 3 + start), static_cast<float>(k % 2));
    } else {
      v[k] = static_cast<T>(k % 5 + start);
    }
  }
  return make<T>(shape, dtype, v);
}

// The reference product: a plain triple loop in the element type.
template <typename T>
std::vector<T> naive_product(const std::vector<T>& a, const std::vector<T>& b, int64_t m, int64_t k, int64_t n) {
  std::vector<T> c(m * n, T{});
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      T acc{};
      for (int64_t l = 0; l < k; ++l) {
        // For bool a sum of products means "some pair is true in both operands", so the
        // accumulator is an or of ands.
        if constexpr (std::is_same_v<T, bool>) {
          acc = acc || (a[i * k + l] && b[l * n + j]);
        } else {
          // Narrow integers are multiplied and added as int, so both steps are cast back to make
          // the accumulator wrap as T does. In uint8, 16 * 16 = 256 becomes 0 before it is added.
          acc = static_cast<T>(acc + static_cast<T>(a[i * k + l] * b[l * n + j]));
        }
      }
      c[i * n + j] = acc;
    }
  }
  return c;
}

// The complex branch compares the two parts separately. Equality is exact, a NaN on either side
// counts as a difference, and unequal lengths return before any element is indexed.
template <typename T>
bool same_elements(const std::vector<T>& x, const std::vector<T>& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if constexpr (kelto::is_complex_scalar<T>::value) {
      if (x[i].real != y[i].real || x[i].imag != y[i].imag) return false;
    } else if (x[i] != y[i]) {
      return false;
    }
  }
  return true;
}

class EveryDtype : public ::testing::TestWithParam<int64_t> {};

TEST_P(EveryDtype, MatmulAndBmmEqualThePlainProduct) {
  kelto::dispatch_dtype_or_throw(GetParam(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    // T comes from the tag chosen for this same code, which keeps the C++ element type and the
    // tensor's dtype in step.
    const int64_t dtype = GetParam();
    P a = make_counting<T>({3, 4}, dtype, 1), b = make_counting<T>({4, 5}, dtype, 2);
    P c(kelto::empty_result({3, 5}, 0, dtype));
    kelto::mult2D_templates(a.get(), 0, b.get(), 0, c.get(), 0);
    const auto expected = naive_product(values_of<T>(a), values_of<T>(b), 3, 4, 5);
    EXPECT_TRUE(same_elements(values_of<T>(c), expected));

    P ab = make_counting<T>({2, 3, 4}, dtype, 1), bb = make_counting<T>({2, 4, 5}, dtype, 2);
    P cb(kelto::empty_result({2, 3, 5}, 0, dtype));
    kelto::bmm_templates(ab.get(), 0, bb.get(), 0, cb.get());
    auto all = values_of<T>(cb);
    auto av = values_of<T>(ab), bv = values_of<T>(bb);
    // One matrix takes 3 * 4 = 12 elements in ab, 4 * 5 = 20 in bb and 3 * 5 = 15 in cb. For the
    // real types the second matrix of ab begins with 12 % 5 + 1 = 3 where the first begins with 1,
    // so mixing up the batches changes the result.
    for (int64_t k = 0; k < 2; ++k) {
      const std::vector<T> ak(av.begin() + k * 12, av.begin() + (k + 1) * 12);
      const std::vector<T> bk(bv.begin() + k * 20, bv.begin() + (k + 1) * 20);
      const std::vector<T> ck(all.begin() + k * 15, all.begin() + (k + 1) * 15);
      EXPECT_TRUE(same_elements(ck, naive_product(ak, bk, 3, 4, 5))) << "batch " << k;
    }
  });
}

// The upper end of Range is exclusive, so the parameters are the dtype codes 0 to 9.
INSTANTIATE_TEST_SUITE_P(AllTen, EveryDtype, ::testing::Range<int64_t>(0, 10));

// Integer products wrap in the element type: 16 * 16 = 256 gives 0 in uint8, and 100 * 2 = 200
// gives 200 - 256 = -56 in int8.
TEST(Matmul, WrappingBoolAndComplexProducts) {
  P u = make<uint8_t>({1, 1}, 1, {16}), cu(kelto::empty_result({1, 1}, 0, 1));
  kelto::mult2D_templates(u.get(), 0, u.get(), 0, cu.get(), 0);
  EXPECT_EQ(values_of<uint8_t>(cu)[0], 0);
  P s = make<int8_t>({1, 1}, 2, {100}), t = make<int8_t>({1, 1}, 2, {2}), cs(kelto::empty_result({1, 1}, 0, 2));
  kelto::mult2D_templates(s.get(), 0, t.get(), 0, cs.get(), 0);
  EXPECT_EQ(values_of<int8_t>(cs)[0], -56);
  P x = make<c64>({1, 1}, 8, {c64(1, 2)}), y = make<c64>({1, 1}, 8, {c64(3, 4)}), z(kelto::empty_result({1, 1}, 0, 8));
  // (1 + 2i)(3 + 4i) = -5 + 10i. Both transpose flags are set, and a conjugating transpose would
  // give -5 - 10i, so the sign of the imaginary part shows that the flag transposes without
  // conjugating.
  kelto::mult2D_templates(x.get(), 1, y.get(), 1, z.get(), 0);
  EXPECT_EQ(values_of<c64>(z)[0].real, -5.0f);
  EXPECT_EQ(values_of<c64>(z)[0].imag, 10.0f);
}

TEST(Matmul, TransposeFlagsAndAccumulate) {
  P a = make<float>({3, 2}, 6, {1, 4, 2, 5, 3, 6});  // the transpose of [[1, 2, 3], [4, 5, 6]]
  P b = make<float>({2, 3}, 6, {1, 0, 2, 0, 1, 1});  // the transpose of B [3, 2]
  // C starts as NaN because an implementation that scaled the old contents by zero instead of
  // ignoring them would leave NaN behind.
  P c = make<float>({2, 2}, 6, {NAN, NAN, NAN, NAN});
  kelto::mult2D_templates(a.get(), 1, b.get(), 1, c.get(), 0);
  EXPECT_EQ(values_of<float>(c), (std::vector<float>{7, 5, 16, 11}));
  // Here the flag for b is 2 and gives the same product as 1, so a nonzero value means transpose.
  // The last argument is now 1, which adds the product to C: 7 + 7 = 14, 5 + 5 = 10 and so on.
  kelto::mult2D_templates(a.get(), 1, b.get(), 2, c.get(), 1);
  EXPECT_EQ(values_of<float>(c), (std::vector<float>{14, 10, 32, 22}));
  // C may be an operand: the product is complete before C is written.
  P sq = make<float>({2, 2}, 6, {1, 2, 3, 4});
  kelto::mult2D_templates(sq.get(), 0, sq.get(), 0, sq.get(), 0);
  EXPECT_EQ(values_of<float>(sq), (std::vector<float>{7, 10, 15, 22}));
}

TEST(Matmul, RefusesMismatches) {
  P a = make<float>({2, 3}, 6, std::vector<float>(6, 1)), b = make<float>({3, 4}, 6, std::vector<float>(12, 1));
  // The inner sizes agree at 3, so the refusal comes from C alone, which is [4, 2] where the
  // product is [2, 4]. The message quotes the two inner sizes.
  P wrong_c(kelto::empty_result({4, 2}, 0, 6));
  try {
    kelto::mult2D_templates(a.get(), 0, b.get(), 0, wrong_c.get(), 0);
    // Reached if the call returns normally; without it a missing exception would let the test
    // pass.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Incompatible dims,input A shape[1] 3 should equal to input B shape[0] 3 ."),
              std::string::npos);
  }
  // The shapes fit here, so the float64 operand against float32 is the sole cause of the
  // exception.
  P b64 = make<double>({3, 4}, 7, std::vector<double>(12, 1));
  P c(kelto::empty_result({2, 4}, 0, 6));
  EXPECT_THROW(kelto::mult2D_templates(a.get(), 0, b64.get(), 0, c.get(), 0), std::runtime_error);
  P a3 = make<float>({1, 2, 3}, 6, std::vector<float>(6, 1)), b3 = make<float>({1, 4, 3}, 6, std::vector<float>(12, 1));
  P c3(kelto::empty_result({1, 2, 4}, 0, 6));
  EXPECT_THROW(kelto::bmm_templates(a3.get(), 0, b3.get(), 0, c3.get()), std::runtime_error);
  // With b transposed from [4, 3] to [3, 4] the inner sizes match, and the same tensors are
  // accepted. All inputs are 1, so each of the 2 * 4 outputs is a sum of three ones.
  kelto::bmm_templates(a3.get(), 0, b3.get(), 1, c3.get());
  EXPECT_EQ(values_of<float>(c3), std::vector<float>(8, 3));
}

TEST(Matmul, FourDimensionalProductRestoresShapes) {
  P a = make_counting<float>({2, 3, 2, 4}, 6, 1), b = make_counting<float>({2, 3, 4, 5}, 6, 0);
  P c(kelto::empty_result({2, 3, 2, 5}, 0, 6));
  // The two leading axes form 2 * 3 = 6 matrix products. The shape checks afterwards make sure the
  // operand and result are still four-dimensional for the caller.
  Tensor::matmul4D_templates(a.get(), 0, b.get(), 0, c.get());
  EXPECT_EQ(a->shape, (std::vector<int64_t>{2, 3, 2, 4}));
  EXPECT_EQ(c->shape, (std::vector<int64_t>{2, 3, 2, 5}));
  auto av = values_of<float>(a), bv = values_of<float>(b), cv = values_of<float>(c);
  // The last of the six products has index 5, so its slices start at 5 * 8 = 40 in a, 5 * 20 = 100
  // in b and 5 * 10 = 50 in c.
  const std::vector<float> a5(av.begin() + 40, av.begin() + 48), b5(bv.begin() + 100, bv.begin() + 120);
  EXPECT_EQ(std::vector<float>(cv.begin() + 50, cv.begin() + 60), naive_product(a5, b5, 2, 4, 5));
  // Bool is refused by the four-dimensional form, although the two-dimensional one accepts dtype
  // 0.
  P flag = make<bool>({1, 1, 1, 1}, 0, {true});
  EXPECT_THROW(Tensor::matmul4D_templates(flag.get(), 0, flag.get(), 0, flag.get()), std::runtime_error);
}

TEST(Trace, DiagonalSumsAndGradient) {
  P m = make<int32_t>({3, 4}, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Offset 1 selects the diagonal above the main one: elements (0, 1), (1, 2) and (2, 3), which
  // hold 2, 7 and 12. An int32 input is summed into int64, dtype 5.
  P t(m->trace_templates(1));
  EXPECT_EQ(t->dtype, 5);
  EXPECT_EQ(values_of<int64_t>(t)[0], 2 + 7 + 12);
  P g = make<float>({1}, 6, {2.5f});
  // The gradient of a trace is the incoming scalar on the summed diagonal and zero elsewhere. In a
  // [2, 3] matrix offset -1 meets just element (1, 0), which is flat index 3.
  EXPECT_EQ(values_of<float>(P(Tensor::trace_grad_templates(g.get(), {2, 3}, -1))),
            (std::vector<float>{0, 0, 0, 2.5f, 0, 0}));
  P b = make<bool>({2, 2}, 0, {true, false, false, true});
  EXPECT_THROW(P(b->trace_templates(0)), std::runtime_error);
}

TEST(Tensordot, ContractsPairedAxes) {
  P a = make_counting<float>({2, 3, 4}, 6, 0), b = make_counting<float>({4, 3, 5}, 6, 1);
  // Axes are paired by position, and -1 counts from the end: axis 1 of a (size 3) goes with axis 1
  // of b, and the last axis of a (size 4) with axis 0 of b. The unpaired sizes 2 and 5 form the
  // result.
  std::vector<int64_t> axes_a{1, -1}, axes_b{1, 0};
  P r(kelto::tensordot(a.get(), b.get(), axes_a, axes_b));
  EXPECT_EQ(r->shape, (std::vector<int64_t>{2, 5}));
  auto av = values_of<float>(a), bv = values_of<float>(b), rv = values_of<float>(r);
  for (int i = 0; i < 2; ++i) {
    for (int n = 0; n < 5; ++n) {
      float acc = 0;
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 4; ++k) acc += av[i * 12 + j * 4 + k] * bv[k * 15 + j * 5 + n];
      }
      EXPECT_EQ(rv[i * 5 + n], acc);
    }
  }
  // A contracted axis of size 1 is broadcast against size 3, so the single value in a row of col
  // multiplies the whole column sum of wide. Row 1 holds 2, and its results start at index 4.
  P col = make<float>({2, 1}, 6, {1, 2}), wide = make_counting<float>({3, 4}, 6, 1);
  std::vector<int64_t> one{1}, zero{0};
  auto broadcast = values_of<float>(P(kelto::tensordot(col.get(), wide.get(), one, zero)));
  auto wv = values_of<float>(wide);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(broadcast[4 + n], 2 * (wv[n] + wv[4 + n] + wv[8 + n]));
  // The tensor a has rank 3, so 2 is its last valid axis.
  std::vector<int64_t> bad{3};
  EXPECT_THROW(P(kelto::tensordot(a.get(), b.get(), bad, zero)), std::runtime_error);
}

TEST(Kron, ProductAndGradients) {
  // The rank-1 b acts as a [1, 4] matrix, which makes the result [2 * 1, 3 * 4]. Its own shape
  // must still be {4} after the call.
  P a = make<float>({2, 3}, 6, {1, 2, 3, 4, 5, 6}), b = make<float>({4}, 6, {1, 10, 100, 1000});
  P k(kelto::kron_templates(a.get(), b.get()));
  EXPECT_EQ(k->shape, (std::vector<int64_t>{2, 12}));
  EXPECT_EQ(b->shape, (std::vector<int64_t>{4}));
  auto kv = values_of<float>(k);
  // Row 1 starts at 12, and the block for column 2 of a starts 4 * 2 further on. Its last element
  // is 6 * 1000.
  EXPECT_EQ(kv[12 + 4 * 2 + 3], 6000.0f);
  P ones = make<float>({2, 12}, 6, std::vector<float>(24, 1));
  // With a gradient of ones an element of a collects the sum of b, 1111, and an element of b
  // collects the sum of a, 1 + 2 + ... + 6 = 21.
  EXPECT_EQ(values_of<float>(P(kelto::kron_grad_t1_templates(ones.get(), a.get(), b.get()))), std::vector<float>(6, 1111));
  EXPECT_EQ(values_of<float>(P(kelto::kron_grad_t2_templates(ones.get(), a.get(), b.get()))), std::vector<float>(4, 21));
  P c1 = make<c64>({}, 8, {c64(1, 2)}), c2 = make<c64>({}, 8, {c64(3, 4)});
  auto cv = values_of<c64>(P(kelto::kron_templates(c1.get(), c2.get())));
  EXPECT_EQ(cv[0].real, -5.0f);
  EXPECT_EQ(cv[0].imag, 10.0f);
  P g1 = make<c64>({}, 8, {c64(1, 0)});
  auto dc = values_of<c64>(P(kelto::kron_grad_t1_templates(g1.get(), c1.get(), c2.get())));
  EXPECT_EQ(dc[0].imag, -4.0f);  // conj(3 + 4i)
  P i8 = make<int8_t>({1}, 2, {16});
  EXPECT_EQ(values_of<int8_t>(P(kelto::kron_templates(i8.get(), i8.get())))[0], 0);
  P d = make<double>({1}, 7, {1});
  EXPECT_THROW(P(kelto::kron_templates(a.get(), d.get())), std::runtime_error);
  // The gradient must have the shape of the product, [2, 12]; passing a, which is [2, 3], is
  // refused.
  EXPECT_THROW(P(kelto::kron_grad_t1_templates(a.get(), a.get(), b.get())), std::runtime_error);
}

TEST(Eigen, SelfAdjointSolverAscending) {
  P m = make<float>({2, 2}, 6, {2, 1, 1, 2});
  auto w = values_of<float>(P(kelto::eigvalsh(m.get())));
  EXPECT_NEAR(w[0], 1.0f, 1e-6);
  EXPECT_NEAR(w[1], 3.0f, 1e-6);
  // Eigenvectors are the columns of the row-major result, so v[0] and v[2] belong to the first.
  // Their sign is arbitrary, which is why the checks use a magnitude and a relation between the
  // parts instead of fixed values.
  auto v = values_of<float>(P(kelto::eigh(m.get())));
  EXPECT_NEAR(std::fabs(v[0]), std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(v[0], -v[2], 1e-6);  // first column ∝ (1, -1)
  EXPECT_NEAR(v[1], v[3], 1e-6);   // second column ∝ (1, 1)
  // The complex Hermitian [[1, -i], [i, 1]] has eigenvalues 0 and 2.
  P h = make<c128>({1, 2, 2}, 9, {c128(1, 0), c128(0, -1), c128(0, 1), c128(1, 0)});
  P hw(kelto::eigvalsh(h.get()));
  EXPECT_EQ(hw->shape, (std::vector<int64_t>{1, 2}));
  EXPECT_NEAR(values_of<double>(hw)[0], 0.0, 1e-12);
  EXPECT_NEAR(values_of<double>(hw)[1], 2.0, 1e-12);
  // With ones as the gradient the result is V * V^H, which is the identity for a unitary V
  // whatever phases the solver picks.
  P ones = make<double>({1, 2}, 7, {1, 1});
  auto identity = values_of<c128>(P(kelto::eigvalsh_grad(ones.get(), h.get())));
  EXPECT_NEAR(identity[0].real, 1.0, 1e-12);
  EXPECT_NEAR(identity[1].real, 0.0, 1e-12);
  P i = make<int64_t>({2, 2}, 5, {1, 0, 0, 1});
  EXPECT_THROW(P(kelto::eigh(i.get())), std::runtime_error);
  P rect = make<float>({2, 3}, 6, std::vector<float>(6, 0));
  EXPECT_THROW(P(kelto::eigvalsh(rect.get())), std::runtime_error);
  P bad_g = make<double>({3}, 7, {1, 1, 1});
  EXPECT_THROW(P(kelto::eigvalsh_grad(bad_g.get(), h.get())), std::runtime_error);
}

TEST(ComplexParts, RealImagAndConjugate) {
  P c = make<c128>({2}, 9, {c128(1, 2), c128(3, -4)});
  P r(kelto::real(c.get()));
  EXPECT_EQ(r->dtype, 7);
  EXPECT_EQ(values_of<double>(r), (std::vector<double>{1, 3}));
  EXPECT_EQ(values_of<double>(P(kelto::imag(c.get()))), (std::vector<double>{2, -4}));
  P f = make<float>({1}, 6, {1});
  EXPECT_THROW(P(kelto::real(f.get())), std::runtime_error);
  P d = make<double>({1}, 7, {1});
  EXPECT_THROW(kelto::conjugate_templates_impl(f.get(), d.get()), std::runtime_error);
  // release() gives up ownership before the address of the raw pointer is passed. After the call
  // just the returned tensor is held by a P again; it is the float32 real part of 5 + 6i.
  Tensor* y = make<c64>({1}, 8, {c64(5, 6)}).release();
  P part(kelto::handle_r_to_c(f.get(), &y));
  EXPECT_EQ(part->dtype, 6);
  EXPECT_EQ(values_of<float>(part)[0], 5.0f);
}

}  // namespace
