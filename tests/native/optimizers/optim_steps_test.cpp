// The six optimizer update rules: first-step values from zero state, the
// complex-as-float-pair equivalence, the check order and messages, and the
// real and complex storage views.
#include "optimizers/optim_steps.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "support/arith_test_support.h"
#include "support/gpu_test_support.h"

namespace {

using namespace arith_test;
using namespace kelto;
using std::sqrt;

// Hyper-parameters exact in single precision, so both float widths can be
// held to the closed forms (the rules take them as floats).
constexpr float kLr = 0.125f;
// 7/8, which makes 1 - beta exactly 1/8; kB2 likewise leaves exactly 1/1024.
constexpr float kB1 = 0.875f;
constexpr float kB2 = 1.0f - 1.0f / 1024;
constexpr float kEps = 1.0f / (1 << 26);
// From zero state the Adadelta step is proportional to the square root of this value, 2^-10, so
// here epsilon sets the size of the step and does not merely guard a division.
constexpr float kEpsDelta = 1.0f / (1 << 20);
constexpr float kMomentum = 0.875f;

// One rule call over a parameter, its gradient and its state tensors.
struct Rule {
  const char* name;
  // The number of state tensors Problem allocates. step indexes its list without a check, so this
  // must cover the highest index it uses.
  int states;
  std::function<void(Tensor*, Tensor*, const std::vector<Tensor*>&)> step;
};

// The step number is fixed at 1, so a second run of the same rule still gets the bias correction
// of a first step. That does not matter where two runs are compared with each other, but tests of
// later steps call adam_step directly. The third state tensor is passed even though amsgrad is
// off, and it must stay zero.
const Rule kAdam{"adam", 3, [](Tensor* p, Tensor* g, const std::vector<Tensor*>& s) {
                   kelto::adam_step(p, g, kLr, kB1, kB2, kEps, 1, s[0], s[1], s[2], false);
                 }};
const Rule kAdamAmsgrad{"adam_amsgrad", 3, [](Tensor* p, Tensor* g, const std::vector<Tensor*>& s) {
                          kelto::adam_step(p, g, kLr, kB1, kB2, kEps, 1, s[0], s[1], s[2], true);
                        }};
const Rule kAdamax{"adamax", 2, [](Tensor* p, Tensor* g, const std::vector<Tensor*>& s) {
                     kelto::adam_max_step(p, g, kLr, kB1, kB2, kEps, 1, s[0], s[1]);
                   }};
const Rule kAdadelta{"adadelta", 2, [](Tensor* p, Tensor* g, const std::vector<Tensor*>& s) {
                       kelto::adam_delta_step(p, g, kLr, kB1, kEpsDelta, s[0], s[1]);
                     }};
const Rule kAdagrad{"adagrad", 1, [](Tensor* p, Tensor* g, const std::vector<Tensor*>& s) {
                      kelto::adam_grad_step(p, g, kLr, kEps, s[0]);
                    }};
const Rule kRmsprop{"rmsprop", 1, [](Tensor* p, Tensor* g, const std::vector<Tensor*>& s) {
                      kelto::rmsprop_step(p, g, kLr, kB1, kEps, s[0]);
                    }};
// Even without momentum the rule needs its state tensor, because it writes the step -lr * g there.
const Rule kSgd{"sgd", 1, [](Tensor* p, Tensor* g, const std::vector<Tensor*>& s) {
                  kelto::sgd_step(p, g, kLr, s[0], 0.0f, false);
                }};
const Rule kSgdNesterov{"sgd_nesterov", 1, [](Tensor* p, Tensor* g, const std::vector<Tensor*>& s) {
                          kelto::sgd_step(p, g, kLr, s[0], kMomentum, true);
                        }};

// A parameter with its gradient and zero state, all of one dtype and shape.
struct Problem {
  Owned param, grad;
  std::vector<Owned> state;

  // The state takes its dtype and shape from the parameter through zeros_like, so a fresh Problem
  // passes the matching checks and a refusal test breaks only what it replaces.
  Problem(const Values& p, const Values& g, int states, int64_t dtype, std::vector<int64_t> shape = {}) {
    param = make(p, dtype, shape);
    grad = make(g, dtype, shape);
    for (int i = 0; i < states; ++i) state.emplace_back(Tensor::zeros_like(param.get()));
  }
  // The pointers are collected again on every run and own nothing, so a test may replace an entry
  // of state between two runs.
  std::vector<Tensor*> states() const {
    std::vector<Tensor*> out;
    for (const Owned& s : state) out.push_back(s.get());
    return out;
  }
  void run(const Rule& rule) { rule.step(param.get(), grad.get(), states()); }
};

// Both signs and magnitudes from 0.25 to 3 occur among the gradients, so a lost sign or a missing
// square root shows up in at least one element.
const Values kP0 = {1.0, -0.5, 2.0, 0.3};
const Values kG = {0.5, -2.0, 0.25, 3.0};

// Per element of (p0, g): the parameter and the state tensors after one step
// from zero state, from the closed forms of each rule.
struct FirstStepCase {
  Rule rule;
  // Called with the starting parameter and the gradient of one element; the functions in state
  // follow the order in which the rule takes its state tensors.
  std::function<double(double, double)> param;
  std::vector<std::function<double(double, double)>> state;
};

// Test names must be unique, so the dtype is added to the rule name, for example adam_f32 and
// adam_f64.
std::string name_of(const ::testing::TestParamInfo<std::tuple<FirstStepCase, int64_t>>& info) {
  return std::string(std::get<0>(info.param).rule.name) + (std::get<1>(info.param) == kFloat32 ? "_f32" : "_f64");
}

class FirstStep : public ::testing::TestWithParam<std::tuple<FirstStepCase, int64_t>> {};

TEST_P(FirstStep, MatchesTheClosedForm) {
  const auto& [c, dtype] = GetParam();
  Problem pr(kP0, kG, c.rule.states, dtype);
  pr.run(c.rule);
  // float32 rounds each of a handful of operations; float64 barely at all.
  const double tol = dtype == kFloat32 ? 2e-6 : 1e-12;
  // The tolerance is absolute for expected values up to 1 and relative above it, so a result near
  // zero is not held to an impossible precision.
  auto expect_close = [&](Tensor* t, const std::function<double(double, double)>& f, const std::string& what) {
    const Values got = read(t);
    for (size_t i = 0; i < kP0.size(); ++i) {
      const double want = f(kP0[i].real(), kG[i].real());
      EXPECT_NEAR(got[i].real(), want, tol * std::max(1.0, std::fabs(want))) << what << " element " << i;
    }
  };
  expect_close(pr.param.get(), c.param, "param");
  // Checks as many state tensors as the case has functions, so a case must list one for each
  // tensor it wants covered.
  for (size_t s = 0; s < c.state.size(); ++s) expect_close(pr.state[s].get(), c.state[s], "state " + std::to_string(s));
}

const double a1 = 1.0 - kB1, a2 = 1.0 - kB2;  // 1 - beta, exact
// The quotient of the two accumulators after one step: the old step average is 0, leaving
// sqrt(eps) on top, and the gradient average is a1 * g^2. For g = 0.5 this is 0.000977 * 0.5 /
// sqrt(0.03125) = about 0.00276.
double adadelta_step(double g) { return sqrt(kEpsDelta) * g / sqrt(a1 * g * g + kEpsDelta); }

// Epsilon sits under the root for Adam, Adagrad and Adadelta, but is added outside it for RMSprop
// and to the plain maximum for Adamax. For p = 1 and g = 0.5, Adam, Adamax and Adagrad all give
// about 1 - 0.125 = 0.875, RMSprop gives 1 - 0.0625 / 0.1768 = about 0.646, and SGD gives 0.9375.
// Nesterov applies the momentum to the new velocity as well, a factor of 1.875, and gives 0.8828.
INSTANTIATE_TEST_SUITE_P(
    Rules, FirstStep,
    ::testing::Combine(
        ::testing::Values(
            // m = (1 - b1) g and v = (1 - b2) g^2, so m^ = g and v^ = g^2.
            FirstStepCase{kAdam,
                          [](double p, double g) { return p - kLr * g / sqrt(g * g + kEps); },
                          {[](double, double g) { return a1 * g; }, [](double, double g) { return a2 * g * g; },
                           [](double, double) { return 0.0; }}},
            FirstStepCase{kAdamAmsgrad,
                          [](double p, double g) { return p - kLr * g / sqrt(g * g + kEps); },
                          {[](double, double g) { return a1 * g; }, [](double, double g) { return a2 * g * g; },
                           [](double, double g) { return g * g; }}},
            FirstStepCase{kAdamax,
                          [](double p, double g) { return p - kLr * g / (std::fabs(g) + kEps); },
                          {[](double, double g) { return a1 * g; }, [](double, double g) { return std::fabs(g); }}},
            FirstStepCase{kAdadelta,
                          [](double p, double g) { return p - kLr * adadelta_step(g); },
                          {[](double, double g) { return a1 * g * g; },
                           [](double, double g) { return a1 * adadelta_step(g) * adadelta_step(g); }}},
            FirstStepCase{kAdagrad,
                          [](double p, double g) { return p - kLr * g / sqrt(g * g + kEps); },
                          {[](double, double g) { return g * g; }}},
            FirstStepCase{kRmsprop,
                          [](double p, double g) { return p - kLr * g / (sqrt(a1 * g * g) + kEps); },
                          {[](double, double g) { return a1 * g * g; }}},
            FirstStepCase{
                kSgd, [](double p, double g) { return p - kLr * g; }, {[](double, double g) { return -kLr * g; }}},
            FirstStepCase{kSgdNesterov,
                          [](double p, double g) { return p - (1.0 + kMomentum) * kLr * g; },
                          {[](double, double g) { return -kLr * g; }}}),
        ::testing::Values(kFloat32, kFloat64)),
    name_of);

TEST(AdamAmsgrad, KeepsTheLargestBiasCorrectedSecondMomentOverSteps) {
  // Element 0 sees its largest gradient first, element 1 last.
  const double grads[2][2] = {{3.0, 0.5}, {0.5, 3.0}};
  // The gradients stored here are not used: each step below makes its own tensor, while parameter
  // and state carry over.
  Problem pr({1.0, 1.0}, {0.0, 0.0}, 3, kFloat64);
  double v[2] = {0.0, 0.0}, running_max[2] = {0.0, 0.0};
  for (int t = 1; t <= 2; ++t) {
    Owned g = make({grads[0][t - 1], grads[1][t - 1]}, kFloat64);
    kelto::adam_step(pr.param.get(), g.get(), kLr, 0.9f, 0.999f, 1e-8f, t, pr.state[0].get(), pr.state[1].get(),
                     pr.state[2].get(), true);
    const Values maxvcap = read(pr.state[2].get());
    for (int i = 0; i < 2; ++i) {
      const double gi = grads[i][t - 1];
      // Follows the rule's mixed precision: the betas are floats, and 1 - beta is computed as a
      // float before it is widened. Using 0.999 in double precision would differ by about 1e-5
      // relative, far more than the 1e-9 allowed.
      v[i] = static_cast<double>(0.999f) * v[i] + static_cast<double>(1.0f - 0.999f) * gi * gi;
      // For element 0 the corrected value is 9 after step 1 and about 4.62 after step 2, so the
      // maximum stays 9. For element 1 it rises from 0.25 to about 4.63, so the maximum has to
      // follow.
      running_max[i] = std::max(running_max[i], v[i] / static_cast<float>(1.0 - std::pow(0.999f * 1.0, t)));
      EXPECT_NEAR(maxvcap[i].real(), running_max[i], 1e-9 * running_max[i]) << "step " << t << " element " << i;
    }
  }
}

TEST(Adamax, KeepsMovingWhileTheFirstMomentIsNonZero) {
  Problem pr({1.0}, {0.5}, 2, kFloat32);
  pr.run(kAdamax);
  const double after_first = read(pr.param.get())[0].real();
  // The first step left a first moment of 0.125 * 0.5 = 0.0625. With a zero gradient it only
  // decays, to 0.05625, so it is still positive and the parameter must go on falling.
  pr.grad->fill_(0.0f);
  kelto::adam_max_step(pr.param.get(), pr.grad.get(), kLr, 0.9f, 0.999f, 1e-8f, 2, pr.state[0].get(),
                       pr.state[1].get());
  EXPECT_LT(read(pr.param.get())[0].real(), after_first);
}

TEST(Rmsprop, ZeroGradientFromZeroStateChangesNothing) {
  Problem pr({1.0, -2.0}, {0.0, 0.0}, 1, kFloat32);
  // The step is 0 / (0 + epsilon) = 0. Without epsilon it would be 0 / 0, and NaN would reach the
  // parameter.
  pr.run(kRmsprop);
  expect_values(pr.param.get(), {1.0, -2.0}, "param");
  expect_values(pr.state[0].get(), {0.0, 0.0}, "mT");
}

// A complex parameter of shape [n] updates bit for bit like the float
// parameter [n, 2] of its (real, imaginary) parts.
class ComplexAsFloatPair : public ::testing::TestWithParam<std::tuple<Rule, int64_t>> {};

TEST_P(ComplexAsFloatPair, UpdatesEveryPartIndependently) {
  const auto& [rule, complex_dtype] = GetParam();
  // Each complex type is paired with the float type of its parts, so both problems compute in the
  // same precision.
  const int64_t real_dtype = complex_dtype == kComplex64 ? kFloat32 : kFloat64;
  const Values pc = {{1.0, -0.5}, {2.0, 0.3}, {-1.5, 0.0}};
  const Values gc = {{0.5, -2.0}, {0.25, 3.0}, {0.0, -0.75}};
  Values pr_, gr_;
  for (size_t i = 0; i < pc.size(); ++i) {
    // Interleaves the parts as complex storage does: 1, -0.5, 2, 0.3 and so on, which fills the
    // {3, 2} tensor row by row.
    pr_.insert(pr_.end(), {pc[i].real(), pc[i].imag()});
    gr_.insert(gr_.end(), {gc[i].real(), gc[i].imag()});
  }
  Problem complex_problem(pc, gc, rule.states, complex_dtype);
  Problem real_problem(pr_, gr_, rule.states, real_dtype, {3, 2});
  // Two steps, so state written by the first is read by the second.
  for (int i = 0; i < 2; ++i) {
    complex_problem.run(rule);
    real_problem.run(rule);
  }
  // Compares raw bytes, so even a zero with the other sign counts as a difference. The length
  // comes from the float tensor: 6 elements of 4 bytes cover 3 complex64 values.
  auto same_bytes = [](Tensor* complex_t, Tensor* real_t) {
    return std::memcmp(complex_t->getRawData(), real_t->getRawData(),
                       static_cast<size_t>(real_t->numel) * kelto::dtype_size(real_t->dtype)) == 0;
  };
  EXPECT_TRUE(same_bytes(complex_problem.param.get(), real_problem.param.get()));
  for (int s = 0; s < rule.states; ++s) {
    EXPECT_TRUE(same_bytes(complex_problem.state[s].get(), real_problem.state[s].get())) << "state " << s;
  }
}

std::string pair_name(const ::testing::TestParamInfo<std::tuple<Rule, int64_t>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == kComplex64 ? "_c64" : "_c128");
}

// The amsgrad form of Adam is left out because it is refused for complex parameters, which a
// separate test checks.
INSTANTIATE_TEST_SUITE_P(Rules, ComplexAsFloatPair,
                         ::testing::Combine(::testing::Values(kAdam, kAdamax, kAdadelta, kAdagrad, kRmsprop, kSgd,
                                                              kSgdNesterov),
                                            ::testing::Values(kComplex64, kComplex128)),
                         pair_name);

// ---- refusals

struct RefusalCase {
  Rule rule;
  // The function name quoted in the messages, such as adam_max_step; it differs from rule.name,
  // which only labels the test.
  const char* rule_name;
  // The start of the source file name expected in the location part of a message.
  const char* source;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

std::string refusal_name(const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.rule.name; }

TEST_P(Refusals, IntegerParameterGetsTheKindMessageWithoutLocation) {
  const RefusalCase& c = GetParam();
  // Parameter, gradient and state are all int32, so the comparisons between them pass and only the
  // element kind can be refused.
  Problem pr({1.0, 2.0}, {1.0, 1.0}, c.rule.states, kInt32);
  EXPECT_EQ(error_of([&] { pr.run(c.rule); }),
            std::string("Kelto runtimeError: '") + c.rule_name + "' only supports float or complex.");
  expect_values(pr.param.get(), {1.0, 2.0}, "param untouched");
}

TEST_P(Refusals, MismatchedStateGetsTheTypeThenTheShapeMessageAndWritesNothing) {
  const RefusalCase& c = GetParam();
  Problem pr({1.0, 2.0}, {1.0, 1.0}, c.rule.states, kFloat32);
  // The location is matched only up to the start of the file name, because what follows it in the
  // message is not fixed here.
  const std::string located = std::string("(") + " FILE: src/optimizers/" + c.source;
  // The first state tensor has the wrong dtype and the wrong shape: dtype is reported.
  pr.state.front().reset(Tensor::zeros_with_dtypes({3}, 0, kFloat64));
  std::string text = error_of([&] { pr.run(c.rule); });
  EXPECT_TRUE(starts_with(
      text, std::string("Kelto runtimeError: Not same data type of inputs for '") + c.rule_name + "'.  " + located))
      << text;
  // Now the dtype is right and only the shape is wrong, {3} against {2}, so the shape message gets
  // its turn.
  pr.state.front().reset(Tensor::zeros_with_dtypes({3}, 0, kFloat32));
  text = error_of([&] { pr.run(c.rule); });
  EXPECT_TRUE(starts_with(
      text, std::string("Kelto runtimeError: Not same shape of inputs for '") + c.rule_name + "'.  " + located))
      << text;
  expect_values(pr.param.get(), {1.0, 2.0}, "param untouched");
  // Starts at 1 because the test itself replaced state 0. For rules with a single state tensor
  // there is nothing left to check.
  for (size_t s = 1; s < pr.state.size(); ++s) expect_values(pr.state[s].get(), {0.0, 0.0}, "state untouched");
}

TEST_P(Refusals, GradientOnAnotherDeviceIsReportedBeforeItsDtype) {
  if (!gpu_test::two_devices_configured()) GTEST_SKIP() << "needs the emulated GPUs of the test command";
  const RefusalCase& c = GetParam();
  Problem pr({1.0, 2.0}, {1.0, 1.0}, c.rule.states, kFloat32);
  // The gradient is wrong in two ways, device and int64 dtype, and only the device may be
  // reported.
  Owned on_gpu(Tensor::zeros_with_dtypes({2}, 1000, kInt64));
  pr.grad = std::move(on_gpu);
  EXPECT_TRUE(starts_with(error_of([&] { pr.run(c.rule); }),
                          std::string("Kelto runtimeError: Not same device of inputs for '") + c.rule_name + "'. "));
}

// One row per step function. Amsgrad and Nesterov have none, as they are flags of adam_step and
// sgd_step and go through the same checks.
INSTANTIATE_TEST_SUITE_P(Rules, Refusals,
                         ::testing::Values(RefusalCase{kAdam, "adam_step", "optim_adam"},
                                           RefusalCase{kAdamax, "adam_max_step", "optim_adamax"},
                                           RefusalCase{kAdadelta, "adam_delta_step", "optim_adadelta"},
                                           RefusalCase{kAdagrad, "adam_grad_step", "optim_adagrad"},
                                           RefusalCase{kRmsprop, "rmsprop_step", "optim_rmsprop"},
                                           RefusalCase{kSgd, "sgd_step", "optim_sgd"}),
                         refusal_name);

TEST(AdamAmsgrad, MaxvcapIsCheckedOnlyWithAmsgrad) {
  Problem pr({1.0}, {0.5}, 2, kFloat64);
  // The rest of the problem is float64, so this tensor breaks the dtype rule as soon as it is
  // looked at.
  Owned maxvcap = make({7.0}, kFloat32);
  auto step = [&](bool amsgrad) {
    kelto::adam_step(pr.param.get(), pr.grad.get(), kLr, 0.9f, 0.999f, 1e-8f, 1, pr.state[0].get(), pr.state[1].get(),
                     maxvcap.get(), amsgrad);
  };
  EXPECT_TRUE(
      starts_with(error_of([&] { step(true); }), "Kelto runtimeError: Not same data type of inputs for 'adam_step'. "));
  // error_of returns this text when nothing was thrown. Without amsgrad the mismatched tensor is
  // neither checked nor written, so its 7 survives.
  EXPECT_EQ(error_of([&] { step(false); }), "<no error>");
  expect_values(maxvcap.get(), {7.0}, "maxvcap untouched");
  // A null maxvcap with amsgrad on is refused with the float-only message, although the parameter
  // here is float64.
  EXPECT_EQ(error_of([&] {
              kelto::adam_step(pr.param.get(), pr.grad.get(), kLr, 0.9f, 0.999f, 1e-8f, 1, pr.state[0].get(),
                               pr.state[1].get(), nullptr, true);
            }),
            "Kelto runtimeError: 'adam_step_with_grad' only supports float.");
}

TEST(AdamAmsgrad, IsRefusedForComplexParameters) {
  Problem pr({{1.0, 1.0}}, {{0.5, 0.5}}, 2, kComplex64);
  auto step_with = [&](int64_t maxvcap_dtype) {
    Owned maxvcap(Tensor::zeros_with_dtypes({1}, 0, maxvcap_dtype));
    return error_of([&] {
      kelto::adam_step(pr.param.get(), pr.grad.get(), kLr, 0.9f, 0.999f, 1e-8f, 1, pr.state[0].get(), pr.state[1].get(),
                       maxvcap.get(), true);
    });
  };
  // A complex64 maxvcap matches the parameter, so the call gets as far as the float-only refusal.
  // With float32 the dtype comparison fails first, which fixes the order of the two checks.
  EXPECT_EQ(step_with(kComplex64), "Kelto runtimeError: 'adam_step_with_grad' only supports float.");
  EXPECT_TRUE(starts_with(step_with(kFloat32), "Kelto runtimeError: Not same data type of inputs for 'adam_step'. "));
}

// ---- views

TEST(Views, RealViewSharesTheComplexStorage) {
  Owned c = make({{1.0, 2.0}, {3.0, 4.0}}, kComplex64);
  Owned view(kelto::_view_as_real_physical(c.get()));
  EXPECT_EQ(view->dtype, kFloat32);
  EXPECT_EQ(view->shape, (std::vector<int64_t>{2, 2}));
  // Strides count floats, not complex values: moving to the next complex number skips two floats,
  // and moving from real to imaginary part skips one.
  EXPECT_EQ(view->strides, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(view->numel, 4);
  // The options carry their own shape and dtype, which have to be updated together with the
  // tensor's fields.
  EXPECT_EQ(view->options->shape, view->shape);
  EXPECT_EQ(view->options->dtype, kFloat32);
  expect_values(view.get(), {1.0, 2.0, 3.0, 4.0}, "parts");
  view->fill_(9.0f);
  // The view is destroyed before the complex tensor is read again, which also shows that the view
  // does not free the storage they share.
  view.reset();
  // The complex tensor sees the write and keeps its own description.
  expect_values(c.get(), {{9.0, 9.0}, {9.0, 9.0}}, "written through");
  EXPECT_EQ(c->dtype, kComplex64);
  EXPECT_EQ(c->numel, 2);
}

TEST(Views, ComplexViewShapes) {
  Owned a(Tensor::zeros_with_dtypes({4, 2}, 0, kFloat32));
  Owned va(kelto::view_as_complex(a.get()));
  EXPECT_EQ(va->dtype, kComplex64);
  EXPECT_EQ(va->shape, (std::vector<int64_t>{4}));
  Owned b(Tensor::zeros_with_dtypes({2}, 0, kFloat64));
  Owned vb(kelto::view_as_complex(b.get()));
  EXPECT_EQ(vb->dtype, kComplex128);
  // Removing the last dimension of a {2} tensor leaves rank 0, which still holds one element.
  EXPECT_TRUE(vb->shape.empty());
  EXPECT_EQ(vb->numel, 1);
  Owned c0(Tensor::zeros_with_dtypes({}, 0, kComplex128));
  Owned vc(kelto::_view_as_real_physical(c0.get()));
  // The reverse case: a complex tensor of rank 0 gains the dimension of size 2.
  EXPECT_EQ(vc->shape, (std::vector<int64_t>{2}));
}

TEST(Views, Refusals) {
  // Each tensor breaks one rule only: this one is float but ends in 3, the integer one ends in 2
  // as required, and the last one is already real.
  Owned wrong_extent(Tensor::zeros_with_dtypes({4, 3}, 0, kFloat32));
  Owned integer(Tensor::zeros_with_dtypes({4, 2}, 0, kInt64));
  Owned real(Tensor::zeros_with_dtypes({4}, 0, kFloat32));
  EXPECT_EQ(error_of([&] { Owned(kelto::view_as_complex(wrong_extent.get())); }),
            "Kelto runtimeError: Tensor must have a last dimension of size 2");
  EXPECT_EQ(error_of([&] { Owned(kelto::view_as_complex(integer.get())); }),
            "Kelto runtimeError: view_as_complex is only supported for float and double tensors");
  EXPECT_EQ(error_of([&] { Owned(kelto::_view_as_real_physical(real.get())); }),
            "Kelto runtimeError: view_as_real is only supported for complex tensors");
}

}  // namespace

namespace {

// Every rule gives on the GPU what it gives on the host.
class OnGpu : public ::testing::TestWithParam<Rule> {};

TEST_P(OnGpu, MatchesTheHost) {
  if (!gpu_test::two_devices_configured()) GTEST_SKIP() << "needs the emulated GPUs of the test command";
  const Rule& rule = GetParam();
  Problem host(kP0, kG, rule.states, kFloat32);
  Problem device(kP0, kG, rule.states, kFloat32);
  // Parameter, gradient and state all have to move, because the rules refuse inputs on different
  // devices.
  device.param->toGPU(1000);
  device.grad->toGPU(1000);
  for (Owned& s : device.state) s->toGPU(1000);
  // The second step reads the state written by the first, so a wrong state on the device would
  // reach the parameter, the only tensor compared at the end.
  for (int i = 0; i < 2; ++i) {
    host.run(rule);
    device.run(rule);
  }
  // The device result is brought back to the host so its values can be read.
  Owned back(device.param->CPU());
  const Values want = read(host.param.get()), got = read(back.get());
  // Close rather than equal is enough here, since the device may round single precision operations
  // differently.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i].real(), want[i].real(), 1e-6) << "element " << i;
}

INSTANTIATE_TEST_SUITE_P(Rules, OnGpu,
                         ::testing::Values(kAdam, kAdamAmsgrad, kAdamax, kAdadelta, kAdagrad, kRmsprop, kSgd,
                                           kSgdNesterov),
                         [](const ::testing::TestParamInfo<Rule>& info) { return std::string(info.param.name); });

}  // namespace
