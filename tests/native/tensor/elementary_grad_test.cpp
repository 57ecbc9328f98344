// Gradients of the elementary functions against their formulas (complex
// operands take the conjugate of the derivative), on the host and on the
// emulated GPU, and the non-zero coordinates on both devices.
#include "support/arith_test_support.h"
#include "tensor/tensor_utils_math.h"

namespace {

using namespace arith_test;
using namespace kelto;

using GradFn = std::function<Tensor*(Tensor* g, Tensor* a, Tensor* b)>;
using Formula = std::function<Value(Value g, Value a, Value b)>;

// A row pairs a kernel with its formula, and both take the same three operands even if they ignore
// b. Set real_only when the formula holds for real operands only.
struct GradCase {
  std::string name;
  GradFn run;
  Formula expected;
  bool real_only = false;
};

const Values kGrad = {{0.5, 0.25}, {-1.5, 1.0}, {2.0, -0.75}, {0.125, 0.5}};
// Inside (-1, 1) so the inverse sine and cosine are defined, no zeros.
const Values kA = {{0.25, 0.5}, {-0.5, 0.125}, {0.75, -0.25}, {-0.125, -0.5}};
// Free of zeros, since div_dy divides by it.
const Values kB = {{1.5, -0.5}, {-2.0, 0.25}, {0.5, 1.0}, {3.0, 0.75}};

Value sq(Value x) { return x * x; }

std::vector<GradCase> grad_cases() {
  // What a stands for varies by row. For exp, tanh, tan and sqrt it is the function's result, so
  // exp's gradient is just g * conj(a). For log, square, atan, asin and acos it is the input. In
  // div_dx it is the divisor, and in div_dy it is the quotient x/y with b as y, from d(x/y)/dy =
  // -(x/y)/y.
  return {
      {"mult", [](Tensor* g, Tensor* a, Tensor*) { return mult_grad_templates_impl(g, a); },
       [](Value g, Value a, Value) { return g * std::conj(a); }},
      {"div_dx", [](Tensor* g, Tensor* a, Tensor*) { return div_dx_grad_templates_impl(g, a); },
       [](Value g, Value a, Value) { return g / std::conj(a); }},
      {"div_dy", [](Tensor* g, Tensor* a, Tensor* b) { return div_dy_grad_templates_impl(g, a, b); },
       [](Value g, Value a, Value b) { return -g * std::conj(a / b); }},
      {"exp", [](Tensor* g, Tensor* a, Tensor*) { return exp_grad_templates_impl(g, a); },
       [](Value g, Value a, Value) { return g * std::conj(a); }},
      {"log", [](Tensor* g, Tensor* a, Tensor*) { return log_grad_templates_impl(g, a); },
       [](Value g, Value a, Value) { return g / std::conj(a); }},
      {"square", [](Tensor* g, Tensor* a, Tensor*) { return square_grad_templates_impl(g, a); },
       [](Value g, Value a, Value) { return 2.0 * std::conj(a) * g; }},
      {"tanh", [](Tensor* g, Tensor* a, Tensor*) { return tanh_grad_templates(g, a); },
       [](Value g, Value a, Value) { return g * std::conj(1.0 - sq(a)); }},
      {"atan", [](Tensor* g, Tensor* a, Tensor*) { return atan_grad_templates(g, a); },
       [](Value g, Value a, Value) { return g / std::conj(1.0 + sq(a)); }},
      {"tan", [](Tensor* g, Tensor* a, Tensor*) { return a->tan_grad_templates(g); },
       [](Value g, Value a, Value) { return g * std::conj(1.0 + sq(a)); }},
      {"sqrt", [](Tensor* g, Tensor* a, Tensor*) { return a->sqrt_grad_templates(g); },
       [](Value g, Value a, Value) { return g / (2.0 * std::conj(a)); }},
      {"asin", [](Tensor* g, Tensor* a, Tensor*) { return asin_grad_impl(g, a); },
       [](Value g, Value a, Value) { return g / std::sqrt(1.0 - sq(a)); }, true},
      {"acos", [](Tensor* g, Tensor* a, Tensor*) { return acos_grad_impl(g, a); },
       [](Value g, Value a, Value) { return -g / std::sqrt(1.0 - sq(a)); }, true},
  };
}

// Holds an index into grad_cases(), not the row itself, so the order of that list must not change
// between building the parameters and running a test.
struct GradParam {
  size_t row;
  int64_t dtype;
  std::string name;
};

std::vector<GradParam> grad_params() {
  std::vector<GradParam> params;
  const auto rows = grad_cases();
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int64_t dtype : {kFloat32, kFloat64, kComplex64, kComplex128}) {
      // Ten rows run in four dtypes and the two real-only rows in two, which makes 44 tests.
      if (rows[r].real_only && (dtype == kComplex64 || dtype == kComplex128)) continue;
      // Row name plus dtype code keeps the test names unique, which GoogleTest requires.
      params.push_back({r, dtype, rows[r].name + "_" + std::to_string(dtype)});
    }
  }
  return params;
}

#if !defined(KELTO_GPU_OFF)
// Values of the dtype's precision, read back from the device as doubles.
Values values_on_host(Tensor* t) {
  // A host tensor is read directly; for a device tensor CPU() makes a copy that is freed on
  // return.
  if (t->isCPU()) return read(t);
  Owned host(t->CPU());
  return read(host.get());
}
#endif

void expect_close(const Values& got, const Values& want, int64_t dtype, const std::string& what) {
  // The bound is relative for large values and absolute near zero: an expected magnitude of 3 in
  // single precision allows 1e-5 * (1 + 3) = 4e-5.
  const double tolerance = (dtype == kFloat32 || dtype == kComplex64) ? 1e-5 : 1e-12;
  // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test goes
  // on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_LE(std::abs(got[i] - want[i]), tolerance * (1.0 + std::abs(want[i])))
        << what << " element " << i << ": got " << got[i] << ", expected " << want[i];
  }
}

class ElementaryGrad : public ::testing::TestWithParam<GradParam> {};

TEST_P(ElementaryGrad, MatchesTheFormulaOnHostAndGpu) {
  const GradParam& p = GetParam();
  // Copied by value, because grad_cases() returns a temporary and a reference into it would
  // dangle.
  const GradCase row = grad_cases()[p.row];
  // The fixtures in the test's precision, so the formula sees what the kernel sees.
  Owned g = make(kGrad, p.dtype), a = make(kA, p.dtype), b = make(kB, p.dtype);
  // Read before the kernels run, so av can also serve at the end to show that a was not written
  // to.
  const Values gv = read(g.get()), av = read(a.get()), bv = read(b.get());
  Values want;
  for (size_t i = 0; i < gv.size(); ++i) want.push_back(row.expected(gv[i], av[i], bv[i]));

  Owned on_host(row.run(g.get(), a.get(), b.get()));
  EXPECT_EQ(on_host->dtype, p.dtype);
  EXPECT_TRUE(on_host->isCPU());
  expect_close(read(on_host.get()), want, p.dtype, "host");

#if !defined(KELTO_GPU_OFF)
  // The GPU run uses copies of the same operands and is compared with the formula, not with the
  // host result, so an error common to both devices would still show.
  Owned gg(g->GPU(1000)), ag(a->GPU(1000)), bg(b->GPU(1000));
  Owned on_gpu(row.run(gg.get(), ag.get(), bg.get()));
  EXPECT_TRUE(on_gpu->isGPU());
  EXPECT_EQ(on_gpu->dtype, p.dtype);
  expect_close(values_on_host(on_gpu.get()), want, p.dtype, "gpu");
#endif
  // The inputs are left as they were.
  expect_close(read(a.get()), av, p.dtype, "input");
}

INSTANTIATE_TEST_SUITE_P(Formulas, ElementaryGrad, ::testing::ValuesIn(grad_params()), case_name);

TEST(ElementaryGradDtypes, TheDecidingOperandSetsTheResultType) {
  Owned g32 = make({1.0, 2.0}, kFloat32), w64 = make({3.0, -4.0}, kFloat64);
  // 1 * 3 = 3 and 2 * -4 = -8, kept in single precision although the factor is double.
  Owned real_w(mult_grad_templates_impl(g32.get(), w64.get()));
  EXPECT_EQ(real_w->dtype, kFloat32);  // a real factor is converted to the gradient's type
  expect_values(real_w.get(), {3.0, -8.0}, "mult_grad real");

  Owned wc = make({{1.0, 2.0}, {0.0, -1.0}}, kComplex64);
  // A real gradient can't hold the product with a complex factor, so here the factor's type wins:
  // 1 * conj(1+2i) = 1-2i and 2 * conj(-i) = 2i.
  Owned complex_w(mult_grad_templates_impl(g32.get(), wc.get()));
  EXPECT_EQ(complex_w->dtype, kComplex64);
  expect_values(complex_w.get(), {{1.0, -2.0}, {0.0, 2.0}}, "mult_grad complex");

  // A complex divisor of a real gradient: 1 / conj(2i) = 0.5i.
  Owned one = make({1.0}, kFloat32), two_i = make({{0.0, 2.0}}, kComplex64);
  Owned dx(div_dx_grad_templates_impl(one.get(), two_i.get()));
  EXPECT_EQ(dx->dtype, kComplex64);
  expect_values(dx.get(), {{0.0, 0.5}}, "div_dx");

  Owned half = make({0.5}, kFloat32), twice = make({2.0}, kFloat32);
  Owned th(tanh_grad_templates(twice.get(), half.get()));
  // The second operand is the tanh value itself: 2 * (1 - 0.5 * 0.5) = 1.5.
  expect_values(th.get(), {1.5}, "tanh_grad");
}

TEST(ElementaryGradErrors, MismatchesAreRefusedBeforeAnyWrite) {
  // Two complex operands of different precision are refused, unlike the mixed real types, where
  // the factor is converted.
  Owned gc = make({{1.0, 1.0}}, kComplex64), e128 = make({{1.0, 0.0}}, kComplex128);
  EXPECT_EQ(error_of([&] { Owned(exp_grad_templates_impl(gc.get(), e128.get())); }),
            "Kelto runtimeError: Not same data type for conjugate().");

  // The inverse sine and cosine kernels read the input in the gradient's type
  // and count: another type, count or device is refused.
  Owned g = make({0.5, 0.5}, kFloat32), x64 = make({0.1, 0.2}, kFloat64), x3 = make({0.1, 0.2, 0.3}, kFloat32);
  // Matches g in type and count, so that its GPU copy below differs from g in the device alone.
  Owned x = make({0.1, 0.2}, kFloat32);
  EXPECT_TRUE(starts_with(error_of([&] { Owned(asin_grad_impl(g.get(), x64.get())); }),
                          "Kelto runtimeError: the gradient and the input must have one data type"));
  EXPECT_TRUE(starts_with(error_of([&] { Owned(acos_grad_impl(g.get(), x3.get())); }),
                          "Kelto runtimeError: objects must have the same shape!"));
#if !defined(KELTO_GPU_OFF)
  Owned xg(x->GPU(1000));
  EXPECT_TRUE(starts_with(error_of([&] { Owned(asin_grad_impl(g.get(), xg.get())); }),
                          "Kelto runtimeError: Tensors in different devices"));
#endif
}

TEST(Nonzero, ListsCoordinatesOnHostAndGpuAlike) {
  // As rows this is [0, 1, 0] and [NaN, 0, -2]. NaN counts as non-zero, so the hits are (0,1),
  // (1,0) and (1,2).
  Owned t = make({0.0, 1.0, 0.0, kNaN, 0.0, -2.0}, kFloat32, {2, 3});
  Owned host(t->nonzero_dtypes());
  EXPECT_EQ(host->dtype, kInt64);
  // One row for each hit and one column for each axis, with the hits in row-major order.
  EXPECT_EQ(host->shape, (std::vector<int64_t>{3, 2}));
  expect_values(host.get(), {0.0, 1.0, 1.0, 0.0, 1.0, 2.0}, "host coordinates");

#if !defined(KELTO_GPU_OFF)
  Owned tg(t->GPU(1000));
  Owned gpu(tg->nonzero_dtypes());
  ASSERT_TRUE(gpu->isGPU());
  EXPECT_EQ(gpu->shape, host->shape);
  // Coordinates are integers, so the two devices must agree exactly, order included.
  EXPECT_EQ(values_on_host(gpu.get()), read(host.get()));
#endif

  Owned zeros = make({0.0, 0.0}, kComplex64);
  EXPECT_TRUE(starts_with(error_of([&] { Owned(zeros->nonzero_dtypes()); }), "Kelto runtimeError: nonzero()"));
}

}  // namespace
