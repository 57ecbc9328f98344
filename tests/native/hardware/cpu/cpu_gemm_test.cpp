// The host matrix products of the floating types (the engine's OpenBLAS):
// values against a plain double-precision product for every transpose pair,
// accumulation, operands shared with the result, empty inner extents, and the
// same bytes for every team size.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "hardware/cpu/cpu_gemm.h"
#include "tensor/complex_scalar.h"

namespace {

using c64 = complex_scalar::complex<float>;
using c128 = complex_scalar::complex<double>;

// Fixed seeds make each run use the same operands, with values between -1 and 1.
template <typename T>
std::vector<T> random_matrix(int64_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<T> v(count);
  for (T& x : v) {
    if constexpr (std::is_arithmetic_v<T>) {
      x = static_cast<T>(dist(gen));
    } else {
      // Two declarators are evaluated in order, whereas two draws inside one argument list could
      // happen in either order and swap the parts.
      const double re = dist(gen), im = dist(gen);
      x = T(static_cast<decltype(x.real)>(re), static_cast<decltype(x.real)>(im));
    }
  }
  return v;
}

// Real values get a zero imaginary part, so one complex reference and one comparison serve all
// four element types.
template <typename T>
c128 widen(const T& x) {
  if constexpr (std::is_arithmetic_v<T>) {
    return c128(static_cast<double>(x));
  } else {
    return c128(x.real, x.imag);
  }
}

// op(A)·op(B) (+ C0) in double precision from row-major buffers.
template <typename T>
std::vector<c128> reference(const std::vector<T>& a, bool ta, const std::vector<T>& b, bool tb,
                            const std::vector<T>& c0, int64_t m, int64_t n, int64_t k) {
  // An empty c0 means no accumulation, so each sum starts from zero.
  std::vector<c128> c(m * n);
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      c128 s = c0.empty() ? c128() : widen(c0[i * n + j]);
      for (int64_t l = 0; l < k; ++l) {
        // A transposed operand is stored with its extents swapped and is not conjugated. For m =
        // 3, k = 4, element (1, 2) of op(A) is a[2 * 3 + 1] = a[7] when transposed and a[1 * 4 +
        // 2] = a[6] otherwise.
        const c128 x = widen(ta ? a[l * m + i] : a[i * k + l]);
        const c128 y = widen(tb ? b[j * k + l] : b[l * n + j]);
        s = c128(s.real + x.real * y.real - x.imag * y.imag, s.imag + x.real * y.imag + x.imag * y.real);
      }
      c[i * n + j] = s;
    }
  return c;
}

template <typename T>
void expect_close(const std::vector<T>& got, const std::vector<c128>& want, int64_t k) {
  // The allowed error grows with the number of summed terms: for float and k = 4 it is 8 * 1e-6 *
  // 5 = 4e-5. It is absolute, which suits operands with parts no larger than 1.
  const double eps = std::is_same_v<T, float> || std::is_same_v<T, c64> ? 1e-6 : 1e-15;
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const c128 g = widen(got[i]);
    EXPECT_NEAR(g.real, want[i].real, 8 * eps * static_cast<double>(k + 1)) << "element " << i;
    EXPECT_NEAR(g.imag, want[i].imag, 8 * eps * static_cast<double>(k + 1)) << "element " << i;
  }
}

// op(A) is m x k, op(B) is k x n and the result is m x n.
struct Shape {
  int64_t m, n, k;
};

template <typename T>
class FloatingGemm : public ::testing::Test {
 protected:
  void TearDown() override { omp_set_num_threads(saved_); }
  // Read when the fixture is constructed, before a test body changes the thread count, so TearDown
  // can restore it for later tests.
  const int saved_ = omp_get_max_threads();

  // C = op(A)·op(B) (or C += ...) through the engine's product.
  static std::vector<T> product(const std::vector<T>& a, bool ta, const std::vector<T>& b, bool tb,
                                std::vector<T> c, const Shape& s, bool accumulate) {
    // The extents passed are those of the stored matrices, before transposing: a transposed A is
    // given as k x m. `c` is the method's own copy, so callers can reuse their c0 for several
    // products.
    kelto::cpu::row_major_gemm<T>(a.data(), ta ? s.k : s.m, ta ? s.m : s.k, ta, b.data(), tb ? s.n : s.k,
                                  tb ? s.k : s.n, tb, c.data(), s.m, s.n, accumulate);
    return c;
  }
};

using FloatingTypes = ::testing::Types<float, double, c64, c128>;
TYPED_TEST_SUITE(FloatingGemm, FloatingTypes);

// Small products run in one call; the others are cut into row or column bands.
const Shape kShapes[] = {{3, 5, 4}, {150, 130, 120}, {40, 300, 200}, {1, 1, 1}};

TYPED_TEST(FloatingGemm, EveryTransposePairAndAccumulate) {
  using T = TypeParam;
  for (const Shape& s : kShapes)
    for (int flags = 0; flags < 4; ++flags) {
      // Bit 0 transposes A and bit 1 transposes B, so flags = 2 means only B is transposed.
      const bool ta = flags & 1, tb = flags & 2;
      const auto a = random_matrix<T>(s.m * s.k, 1), b = random_matrix<T>(s.k * s.n, 2);
      const auto c0 = random_matrix<T>(s.m * s.n, 3);
      SCOPED_TRACE(::testing::Message() << s.m << "x" << s.n << "x" << s.k << " ta " << ta << " tb " << tb);
      // The target starts with random values even without accumulation, so a product that added to
      // old contents would be caught.
      expect_close(this->product(a, ta, b, tb, c0, s, false), reference<T>(a, ta, b, tb, {}, s.m, s.n, s.k), s.k);
      expect_close(this->product(a, ta, b, tb, c0, s, true), reference<T>(a, ta, b, tb, c0, s.m, s.n, s.k), s.k);
    }
}

// Floating-point sums depend on the order of additions, so equal bytes require that the split of
// the work does not change how any element is summed. The one-thread result is the baseline, and
// memcmp allows no rounding difference.
TYPED_TEST(FloatingGemm, SameBytesForEveryTeamSize) {
  using T = TypeParam;
  for (const Shape& s : kShapes) {
    const auto a = random_matrix<T>(s.m * s.k, 4), b = random_matrix<T>(s.k * s.n, 5);
    const auto c0 = random_matrix<T>(s.m * s.n, 6);
    omp_set_num_threads(1);
    const auto serial = this->product(a, true, b, false, c0, s, true);
    for (int threads : {2, 3, 4}) {
      omp_set_num_threads(threads);
      const auto team = this->product(a, true, b, false, c0, s, true);
      EXPECT_EQ(std::memcmp(team.data(), serial.data(), serial.size() * sizeof(T)), 0)
          << s.m << "x" << s.n << "x" << s.k << " with " << threads << " threads";
    }
  }
}

// The result overwrites an operand that is still needed for later elements, so the product has to
// behave as if it had read both inputs first. All extents are equal so that operand and result
// fill the same buffer exactly.
TYPED_TEST(FloatingGemm, ResultMayShareAnOperand) {
  using T = TypeParam;
  const Shape s{130, 130, 130};
  const auto a = random_matrix<T>(s.m * s.k, 7), b = random_matrix<T>(s.k * s.n, 8);
  const auto want = this->product(a, false, b, false, std::vector<T>(s.m * s.n), s, false);
  std::vector<T> shared = a;
  kelto::cpu::row_major_gemm<T>(shared.data(), s.m, s.k, false, b.data(), s.k, s.n, false, shared.data(), s.m, s.n,
                                false);
  EXPECT_EQ(std::memcmp(shared.data(), want.data(), want.size() * sizeof(T)), 0);
  // The buffer now holds the product, so it is reloaded before it serves as B.
  shared = b;
  kelto::cpu::row_major_gemm<T>(a.data(), s.m, s.k, false, shared.data(), s.k, s.n, false, shared.data(), s.m, s.n,
                                false);
  EXPECT_EQ(std::memcmp(shared.data(), want.data(), want.size() * sizeof(T)), 0);
}

// With k = 0 each element is an empty sum: the result is zero, or c0 unchanged when accumulating.
// The operand vectors are empty, so their pointers must not be read, yet the 3 x 4 result must
// still be written in the first case.
TYPED_TEST(FloatingGemm, EmptyInnerExtentGivesZerosOrKeepsTheResult) {
  using T = TypeParam;
  const Shape s{3, 4, 0};
  const auto c0 = random_matrix<T>(12, 9);
  const auto zeros = this->product({}, false, {}, false, c0, s, false);
  for (const T& x : zeros) EXPECT_EQ(widen(x).real == 0 && widen(x).imag == 0, true);
  const auto kept = this->product({}, false, {}, false, c0, s, true);
  EXPECT_EQ(std::memcmp(kept.data(), c0.data(), c0.size() * sizeof(T)), 0);
}

}  // namespace
