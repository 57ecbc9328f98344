// GPU neural-network kernels against their host twins (activations, softmax,
// batch normalisation, convolutions, pooling, losses), the kernels' own rules
// on small examples, and a small convolutional network run forward and
// backward on the host and on an emulated GPU.
#if !defined(KELTO_GPU_OFF)
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "descriptors/descriptor_pool2D.h"
#include "gpu_differential.h"
#include "support/gpu_test_support.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/nn/gpu_conv_columns.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "layers/conv/layer_conv2D.h"
#include "layers/core/layer_core.h"
#include "layers/dense.h"
#include "layers/pool/layer_pool2D.h"
#include "losses/loss.h"
#include "support/nn_test_util.h"
#include "tensor/nn/tensor_activations.h"
#include "tensor/nn/tensor_bn.h"
#include "tensor/nn/tensor_conv.h"
#include "tensor/nn/tensor_losses.h"
#include "tensor/nn/tensor_pool.h"
#include "tensor/tensor_utils_linalg.h"
#include "tensor/tensor_utils_reduce.h"

namespace {

using nn_test::make;
using nn_test::random_values;
using nn_test::TensorPtr;

// Copies a host tensor to a device and owns the copy; the source stays with the caller. Device
// codes from 1000 up name GPUs, so 1000 is GPU 0 and 1001 is GPU 1. Several tests pass a
// temporary's pointer, which dies at the end of the statement, so only the returned copy may be
// used afterwards.
TensorPtr on_gpu(Tensor* host, int64_t device = 1000) { return TensorPtr(host->GPU(device)); }

// Reads a tensor's elements as doubles from either device. Both branches make a new tensor (a
// clone or a copy to the host), so the temporary can be freed on return without touching the
// argument.
std::vector<double> host_values(Tensor* t) {
  TensorPtr host(t->isCPU() ? t->clone() : t->CPU());
  return nn_test::values(host.get());
}

// The lowest finite value of float32 or float64.
double lowest_finite(int64_t dtype) {
  // Every type code other than float32 gets the float64 bound, so callers must pass one of those
  // two.
  return dtype == kelto::kFloat32 ? std::numeric_limits<float>::lowest() : std::numeric_limits<double>::lowest();
}

// The element bytes of a tensor on either device.
std::vector<unsigned char> host_bytes_of(Tensor* t) {
  TensorPtr host(t->isCPU() ? t->clone() : t->CPU());
  return gpu_test::host_bytes(host.get());
}

// Compares two tensors element by element, wherever each one lives. A size mismatch ends only this
// helper, because a fatal assertion returns from the function it stands in; the calling test goes
// on.
void expect_close(Tensor* want, Tensor* got, double tol) {
  const auto a = host_values(want), b = host_values(got);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // NaN equals nothing, itself included, so an expected NaN needs its own check. A NaN against a
    // finite expected value still fails, in the comparison below.
    if (std::isnan(a[i])) {
      EXPECT_TRUE(std::isnan(b[i])) << i;
    } else {
      // The bound is absolute near zero and relative for large values: with tol 1e-6 an expected 0
      // allows 1e-6, and an expected 99 allows 1e-4.
      EXPECT_NEAR(a[i], b[i], tol * (1 + std::fabs(a[i]))) << i;
    }
  }
}

TensorPtr zeros_like(Tensor* t) { return TensorPtr(Tensor::zeros_with_dtypes(t->shape, t->device, t->dtype)); }

class GpuNN : public ::testing::Test {
 protected:
  // The tests below place tensors on 1001 as well as on 1000, which is why the whole fixture asks
  // for two GPUs.
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

// ---- activations

struct Activation {
  using Forward = std::function<void(Tensor*, Tensor*)>;
  using Backward = std::function<void(Tensor*, Tensor*, Tensor*)>;  // (grad_out, x or y, grad_in)
  const char* name;
  // The caller allocates the second tensor and the function fills it. The same callable serves
  // both devices: the tests pass it host tensors first and GPU tensors next.
  Forward forward;
  Backward backward;
};

// One entry for each activation whose backward is tested from its input x. The parameterised ones
// bind the same constant in both directions (0.1 for leaky_relu, 0.7 for elu), since a gradient
// with another constant would belong to another function. The sigmoid and the softmax are added
// separately by the tests that need them.
std::vector<Activation> activations() {
  using namespace tensorNN;
  return {{"relu", ReLu_forward_templates, ReLu_backward_templates},
          {"leaky_relu", [](Tensor* a, Tensor* b) { LeakyReLu_forward_templates(a, b, 0.1f); },
           [](Tensor* g, Tensor* x, Tensor* gi) { LeakyReLu_backward_templates(g, x, gi, 0.1f); }},
          {"elu", [](Tensor* a, Tensor* b) { ELu_forward_templates(a, b, 0.7f); },
           [](Tensor* g, Tensor* x, Tensor* gi) { ELu_backward_templates(g, x, gi, 0.7f); }},
          {"softplus", Softplus_forward_templates, Softplus_backward_templates},
          {"softsign", Softsign_forward_templates, Softsign_backward_templates},
          {"hard_sigmoid", HardSigmoid_forward_templates, HardSigmoid_backward_templates}};
}

TEST_F(GpuNN, ActivationsMatchTheHost) {
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    auto x = make({5, 7}, dtype, random_values(35, 11, -5, 5));
    auto g = make({5, 7}, dtype, random_values(35, 12));
    TensorPtr gx = on_gpu(x.get()), gg = on_gpu(g.get());
    // About eight float32 rounding steps at 1 (one step is 1.2e-7), so the devices may differ in
    // the last digits of an exponential but not in the formula. The byte-for-byte suite further
    // down is stricter.
    const double tol = dtype == kelto::kFloat32 ? 1e-6 : 1e-12;
    for (const Activation& a : activations()) {
      SCOPED_TRACE(a.name);
      auto y = make({5, 7}, dtype);
      TensorPtr gy = zeros_like(gx.get());
      a.forward(x.get(), y.get());
      a.forward(gx.get(), gy.get());
      expect_close(y.get(), gy.get(), tol);
      auto dx = make({5, 7}, dtype);
      TensorPtr gdx = zeros_like(gx.get());
      // The backward gets the input x here, not the output y, on both devices.
      a.backward(g.get(), x.get(), dx.get());
      a.backward(gg.get(), gx.get(), gdx.get());
      expect_close(dx.get(), gdx.get(), tol);
    }
  }
}

// Every backward, the sigmoid's and the softmax's too, into a gradient that
// already holds values, twice: the host overwrites, and so does the GPU.
TEST_F(GpuNN, BackwardsOverwriteTheGradientAsOnTheHost) {
  std::vector<std::pair<std::string, Activation::Backward>> backwards;
  for (const Activation& a : activations()) backwards.emplace_back(a.name, a.backward);
  backwards.emplace_back("sigmoid", tensorNN::Sigmoid_backward_templates);
  // The softmax backward also takes an axis, so a lambda fixes it to 1 to fit the common
  // signature.
  backwards.emplace_back("softmax", [](Tensor* g, Tensor* y, Tensor* gi) {
    tensorNN::Softmax_backward_templates(g, y, gi, 1);
  });
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    auto x = make({5, 7}, dtype, random_values(35, 13, -5, 5));
    auto g = make({5, 7}, dtype, random_values(35, 14));
    TensorPtr gx = on_gpu(x.get()), gg = on_gpu(g.get());
    // For the sigmoid and the softmax the second operand stands for the output y, yet it receives
    // the same raw values between -5 and 5. That is enough here, because the test compares the
    // arithmetic of two devices and not a true derivative.
    for (const auto& [name, backward] : backwards) {
      SCOPED_TRACE(name + " " + std::to_string(dtype));
      auto dx = make({5, 7}, dtype, {2.5});
      // The GPU copy must be taken before the host backward runs, while dx still holds 2.5
      // everywhere; taken later, it would start from the finished host gradient.
      TensorPtr gdx = on_gpu(dx.get());
      backward(g.get(), x.get(), dx.get());
      // The host runs once and the GPU twice, and both GPU results must equal the single host
      // result. A kernel that added into the gradient would give 2.5 + g after the first call and
      // 2.5 + 2g after the second.
      for (int call = 0; call < 2; ++call) {
        backward(gg.get(), gx.get(), gdx.get());
        TensorPtr back(gdx->CPU());
        EXPECT_EQ(gpu_test::host_bytes(back.get()), gpu_test::host_bytes(dx.get())) << "call " << call;
      }
    }
  }
}

TEST_F(GpuNN, ActivationEdgeValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto x = make({4}, kelto::kFloat32, {nan, 3, -3, 100});
  TensorPtr gx = on_gpu(x.get());
  TensorPtr out = zeros_like(gx.get());
  // The NaN in place 0 must come out as 0: NaN > 0 is false, so the element takes the branch of
  // the non-positive inputs.
  gpu_relu_forward_templates(gx.get(), out.get());
  EXPECT_EQ(host_values(out.get())[0], 0.0);
  // The ramp is x / 6 + 0.5 held between 0 and 1. The inputs 3 and -3 are its exact corners: 3 / 6
  // + 0.5 = 1 and -3 / 6 + 0.5 = 0.
  gpu_hard_sigmoid_forward_templates(gx.get(), out.get());
  EXPECT_EQ(host_values(out.get())[1], 1.0);
  EXPECT_EQ(host_values(out.get())[2], 0.0);
  gpu_softplus_forward_templates(gx.get(), out.get());
  EXPECT_EQ(host_values(out.get())[3], 100.0);  // exp(100) overflows float32, the softplus does not
  TensorPtr grad = zeros_like(gx.get()), g = on_gpu(make({4}, kelto::kFloat32, {1}).get());
  // With an upstream gradient of 1 the slope is 1/6 inside the ramp and 0 at the corners and
  // beyond, so 3, -3 and 100 give 0. NaN gives 1/6, since it compares as neither above nor below a
  // corner. The expected value is divided in float32 and then widened, because the comparison is
  // exact.
  gpu_hard_sigmoid_backward_templates(g.get(), gx.get(), grad.get());
  EXPECT_EQ(host_values(grad.get()), (std::vector<double>{static_cast<double>(1.0f / 6.0f), 0, 0, 0}));

  using C = complex_scalar::complex<double>;
  // One complex element shows that the sigmoid gradient conjugates its derivative. For y = i, y (1
  // - y) = i - i * i = 1 + i, and its conjugate times the upstream 1 is 1 - i, which are the two
  // parts expected below.
  Tensor host_y({1}, Tensor::option_code(kelto::kComplex128, 0)),
      host_g({1}, Tensor::option_code(kelto::kComplex128, 0));
  *static_cast<C*>(host_y.getRawData()) = C(0, 1);
  *static_cast<C*>(host_g.getRawData()) = C(1, 0);
  TensorPtr cy = on_gpu(&host_y), cg = on_gpu(&host_g), cgi = zeros_like(cy.get());
  gpu_sigmoid_backward_templates(cg.get(), cy.get(), cgi.get());
  TensorPtr back(cgi->CPU());
  const C v = *static_cast<C*>(back->getRawData());
  EXPECT_EQ(v.real, 1.0);
  EXPECT_EQ(v.imag, -1.0);

  auto empty_ok = make({2}, kelto::kInt32, {1, 2});
  TensorPtr ints = on_gpu(empty_ok.get());
  gpu_relu_forward_templates(ints.get(), ints.get());  // not a served type: nothing happens
  EXPECT_EQ(host_values(ints.get()), (std::vector<double>{1, 2}));
}

// An upstream gradient for x (its shape, dtype and device): the edge values
// again, shifted by one more place every pass through them, so each gradient
// edge value (-0, NaN and the infinities included) meets each input one.
Tensor* edge_gradient_like(Tensor* x) {
  using gpu_differential::C128;
  // Built on the host as complex128 and converted at the end, so one formula serves every element
  // type. With m edge values, element i takes index (i + i / m) % m: for m = 11, element 0 takes
  // value 0 and element 11, the same input one pass later, takes value 1. The imaginary part runs
  // five places ahead of the real one.
  const auto& values = gpu_differential::edge_values();
  const int64_t m = static_cast<int64_t>(values.size());
  Tensor host(x->shape, kelto::kComplex128);
  auto* data = static_cast<C128*>(host.getRawData());
  for (int64_t i = 0; i < host.numel; ++i) data[i] = C128(values[(i + i / m) % m], values[(i + i / m + 5) % m]);
  std::unique_ptr<Tensor> typed(host.astype(x->dtype));
  // The caller owns the result in both cases. On the host the converted tensor itself is handed
  // over; for a GPU input a device copy is returned and the converted host tensor is freed here.
  return x->isCPU() ? typed.release() : typed->GPU(x->device);
}

// A [275, 4] clone of the 1100 edge values, on the input's device.
Tensor* as_lines(Tensor* x) {
  // The reshape works in place, so it is done on a clone and the suite's own input keeps its
  // shape. The input must hold exactly 275 * 4 = 1100 elements, and the caller frees the clone.
  Tensor* lines = x->clone();
  lines->reshape_({275, 4});
  return lines;
}

// Every activation and its gradient over the conversion edge values
// (overflowing exponentials, infinities, NaN, subnormals, -0 inputs and
// upstream gradients), byte for byte. The gradients start from zeros, as the
// activation layer gives them.
std::vector<gpu_differential::DifferentialRow> activation_rows() {
  using gpu_differential::DifferentialRow;
  const std::vector<int64_t> floats{kelto::kFloat32, kelto::kFloat64};
  // Wraps an activation in a row whose function allocates an output on the input's device, fills
  // it and hands it to the caller. The callable is captured by value because the row outlives this
  // function.
  auto forward_row = [&](const std::string& name, Activation::Forward f) {
    return DifferentialRow{name, [f](Tensor* x) {
                             Tensor* y = gpu_differential::same_device_tensor(x, x->dtype);
                             f(x, y);
                             return y;
                           },
                           floats};
  };
  // The backward twin of the helper above. The upstream gradient is a temporary freed when the
  // row's function returns, while the gradient tensor is passed on to the caller.
  auto backward_row = [&](const std::string& name, Activation::Backward b, std::vector<int64_t> dtypes) {
    return DifferentialRow{name + "_backward", [b](Tensor* x) {
                             TensorPtr g(edge_gradient_like(x));
                             Tensor* grad = Tensor::zeros_with_dtypes(x->shape, x->device, x->dtype);
                             b(g.get(), x, grad);
                             return grad;
                           },
                           std::move(dtypes)};
  };
  std::vector<DifferentialRow> rows;
  // Each name gives two rows, such as relu and relu_backward. The list is a temporary that lives
  // only for this loop, so the helpers take copies of the name and the callables.
  for (const Activation& a : activations()) {
    rows.push_back(forward_row(a.name, a.forward));
    rows.push_back(backward_row(a.name, a.backward, floats));
  }
  // The sigmoid backward serves every element type on the host, so on the GPU.
  rows.push_back(backward_row("sigmoid", tensorNN::Sigmoid_backward_templates, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (int axis : {0, 1}) {
    const std::string name = "softmax_axis" + std::to_string(axis);
    // The output arrives with the input's shape and is reshaped in place to [275, 4] to match the
    // lines. With axis 1 the softmax then runs over 275 groups of four neighbouring edge values,
    // with axis 0 over 4 groups of 275.
    rows.push_back(forward_row(name, [axis](Tensor* x, Tensor* y) {
      TensorPtr lines(as_lines(x));
      y->reshape_({275, 4});
      tensorNN::Softmax_forward_templates(lines.get(), y, axis);
    }));
    // This row cannot use the helper above, because the softmax backward takes the output y and
    // not x. It therefore runs its own forward on the same device first, so a difference in either
    // pass shows up in the result.
    rows.push_back(DifferentialRow{name + "_backward",
                                   [axis](Tensor* x) {
                                     TensorPtr lines(as_lines(x));
                                     TensorPtr y(gpu_differential::same_device_tensor(lines.get(), x->dtype));
                                     tensorNN::Softmax_forward_templates(lines.get(), y.get(), axis);
                                     TensorPtr g(edge_gradient_like(lines.get()));
                                     Tensor* grad = Tensor::zeros_with_dtypes({275, 4}, x->device, x->dtype);
                                     tensorNN::Softmax_backward_templates(g.get(), y.get(), grad, axis);
                                     return grad;
                                   },
                                   floats});
  }
  return rows;
}

}  // namespace

GPU_DIFFERENTIAL_SUITE(GpuActivationDifferential, activation_rows);

namespace {

// ---- softmax and batch-axis copies

TEST_F(GpuNN, SoftmaxNormalisesLinesAndItsBackwardMatchesTheHost) {
  auto one = make({1}, kelto::kFloat32, {5});
  TensorPtr g1 = on_gpu(one.get()), o1 = zeros_like(g1.get());
  // With a single element the quotient is the exponential over itself, exactly 1. A sum that began
  // at another value would show at once: beginning with one extra equal term, it would give 0.5.
  gpu_full_softmax_forward_templates(g1.get(), o1.get(), 0, true);
  EXPECT_EQ(host_values(o1.get())[0], 1.0);  // the sum starts at 0, as on the host
  for (int axis : {0, 1}) {
    auto x = make({3, 4}, kelto::kFloat64, random_values(12, 21, -3, 3));
    auto g = make({3, 4}, kelto::kFloat64, random_values(12, 22));
    TensorPtr gx = on_gpu(x.get()), gg = on_gpu(g.get());
    auto y = make({3, 4}, kelto::kFloat64);
    TensorPtr gy = zeros_like(gx.get());
    tensorNN::Softmax_forward_templates(x.get(), y.get(), axis);
    tensorNN::Softmax_forward_templates(gx.get(), gy.get(), axis);
    expect_close(y.get(), gy.get(), 1e-12);
    auto dx = make({3, 4}, kelto::kFloat64);
    TensorPtr gdx = zeros_like(gx.get());
    tensorNN::Softmax_backward_templates(g.get(), y.get(), dx.get(), axis);
    // The GPU backward is fed the GPU's own forward output, so the gradients compare the whole
    // forward and backward path of each device.
    tensorNN::Softmax_backward_templates(gg.get(), gy.get(), gdx.get(), axis);
    expect_close(dx.get(), gdx.get(), 1e-12);
  }
  // Two samples of three channels, {1, 2, 3} and {4, 5, 6}. Moving the batch axis last groups the
  // values by channel, which gives {1, 4}, {2, 5} and {3, 6}, and the inverse copy must restore
  // the original order.
  auto batch = make({2, 3, 1, 1}, kelto::kFloat32, {1, 2, 3, 4, 5, 6});
  TensorPtr gb = on_gpu(batch.get());
  TensorPtr last(Tensor::empty_with_dtypes({3, 2}, 1000, kelto::kFloat32));
  gpu_permute_batch_last_templates(gb.get(), last.get());
  EXPECT_EQ(host_values(last.get()), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  TensorPtr first(Tensor::empty_with_dtypes({2, 3, 1, 1}, 1000, kelto::kFloat32));
  gpu_permute_batch_first_templates(last.get(), first.get());
  EXPECT_EQ(host_values(first.get()), host_values(batch.get()));
}

// Lines of every kind along either axis, byte for byte: finite, all -inf
// (0 / 0, NaN), holding +inf or NaN, with one -inf among finite values, and
// all at the lowest finite float32 (the maximum search starts there).
TEST_F(GpuNN, SoftmaxGivesTheHostsBytes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // The float32 bound serves both element types. In float32 it is the very value the maximum
  // search starts from; in float64 it is an ordinary finite number far above that type's own
  // lowest value.
  const double low = std::numeric_limits<float>::lowest();
  // Six rows of four, in the order the comment above lists them. Along axis 0 the same numbers
  // form four columns of six that mix the kinds, so special values also meet finite ones from
  // other rows.
  const std::vector<double> lines{0.5, -1.25, 3, 7, -inf, -inf, -inf, -inf, 1,   inf, 2,   0,
                                  nan, 1,     2, 3, -inf, 4,    -2,   0.1,  low, low, low, low};
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    for (int axis : {0, 1}) {
      SCOPED_TRACE(std::to_string(dtype) + " axis " + std::to_string(axis));
      auto x = make({6, 4}, dtype, lines);
      TensorPtr gx = on_gpu(x.get());
      auto y = make({6, 4}, dtype);
      TensorPtr gy = zeros_like(gx.get());
      tensorNN::Softmax_forward_templates(x.get(), y.get(), axis);
      tensorNN::Softmax_forward_templates(gx.get(), gy.get(), axis);
      TensorPtr back(gy->CPU());
      EXPECT_EQ(gpu_test::host_bytes(back.get()), gpu_test::host_bytes(y.get()));
      if (axis == 1) {
        const auto got = host_values(back.get());
        // In the second row the maximum stays at the lowest finite value, every exponential is 0
        // and so is the sum, so the four quotients are 0 / 0. Checking for NaN here proves the
        // result itself, not just that the devices agree.
        for (int i = 4; i < 8; ++i) EXPECT_TRUE(std::isnan(got[i])) << i;  // the all -inf line
      }
    }
  }
}

// ---- batch normalisation

// One training forward and backward of float64 batch normalisation with a
// scale, on the host (device 0) or a GPU; every tensor it touched.
struct BatchNormRun {
  // The tensors are owned here so that they outlive the run and can be compared. The order of the
  // fields matters: the run fills the struct with a positional initialiser, and a swapped pair of
  // the same type would still compile.
  TensorPtr x, y, xhat, rm, rv, gamma, beta, mean, std, dy, dx, dg, db, a, b;
};

BatchNormRun batch_norm_run(int64_t device, Tensor* x, Tensor* gamma, Tensor* beta, Tensor* dy, float momentum) {
  const std::vector<int64_t> shape = x->shape, channels{x->shape[1]};
  // The host run works on clones, so that both runs start from the same unchanged inputs. Type
  // code 7 in the next helper is float64, which the inputs must have too.
  auto place = [&](Tensor* t) { return device == 0 ? TensorPtr(t->clone()) : on_gpu(t, device); };
  auto zeros = [&](const std::vector<int64_t>& s) { return TensorPtr(Tensor::zeros_with_dtypes(s, device, 7)); };
  // The running mean starts at 0 and the running variance at 1; the outputs, batch statistics and
  // gradients start at zero.
  BatchNormRun r{place(x),      zeros(shape),        zeros(shape), zeros(channels), place(make(channels, 7, {1}).get()),
                 place(gamma),  place(beta),         zeros(channels), zeros(channels), place(dy),
                 zeros(shape),  zeros(channels),     zeros(channels), zeros(channels), zeros(channels)};
  tensorNN::batch_norm_forward_templates(r.x.get(), r.y.get(), r.xhat.get(), r.rm.get(), r.rv.get(), r.gamma.get(),
                                         r.beta.get(), r.mean.get(), r.std.get(), true, 1e-5f, momentum);
  // The backward must follow the forward, because it reads the normalised input and the batch
  // deviation that the forward has just written.
  tensorNN::batch_norm_backward_templates(r.dy.get(), r.xhat.get(), r.dx.get(), r.dg.get(), r.db.get(), r.gamma.get(),
                                          r.std.get(), r.a.get(), r.b.get());
  return r;
}

void expect_batch_norm_runs_close(const BatchNormRun& h, const BatchNormRun& g, double tol) {
  // Only what the passes compute is compared, forward results first and gradients last. The last
  // two tensors handed to the backward are left out. The first pair spells out its type so that
  // the list in braces has one to deduce.
  for (auto [want, got] : {std::pair<Tensor*, Tensor*>{h.y.get(), g.y.get()},
                           {h.xhat.get(), g.xhat.get()},
                           {h.mean.get(), g.mean.get()},
                           {h.rm.get(), g.rm.get()},
                           {h.rv.get(), g.rv.get()},
                           {h.std.get(), g.std.get()},
                           {h.dx.get(), g.dx.get()},
                           {h.dg.get(), g.dg.get()},
                           {h.db.get(), g.db.get()}}) {
    expect_close(want, got, tol);
  }
}

TEST_F(GpuNN, BatchNormMatchesTheHostAndKeepsTheUpstreamGradient) {
  const std::vector<int64_t> shape{4, 3, 2, 2};
  // A large common offset: the variance must not cancel.
  auto x = make(shape, kelto::kFloat64, random_values(48, 31, 1e4, 1e4 + 1));
  auto gamma = make({3}, kelto::kFloat64, {0.5, 2, -1});
  auto beta = make({3}, kelto::kFloat64, {0.1, 0.2, 0.3});
  auto dy = make(shape, kelto::kFloat64, random_values(48, 32));
  // The values lie near 1e4, so their squares are near 1e8 while the variance is about 1/12.
  // Subtracting two such squares would lose about nine of float64's sixteen digits, which the 1e-8
  // tolerance on the deviation and the gradients is there to notice.
  BatchNormRun h = batch_norm_run(0, x.get(), gamma.get(), beta.get(), dy.get(), 0.9f),
               g = batch_norm_run(1001, x.get(), gamma.get(), beta.get(), dy.get(), 0.9f);
  expect_batch_norm_runs_close(h, g, 1e-8);
  // The backward must treat the upstream gradient as read-only; the device copy still has to equal
  // the host original exactly after the run.
  EXPECT_EQ(host_values(g.dy.get()), host_values(dy.get()));
}

// float64 counts in float64 on the GPU too: 1 / (N S) = 1 / 48 and the
// running-statistics weight 1 - 0.1 have no exact float32 value, so a
// single-precision step shows as a relative error near 1e-8.
TEST_F(GpuNN, Float64BatchNormAgreesWithTheHostToFloat64Rounding) {
  const std::vector<int64_t> shape{4, 3, 2, 2};
  auto x = make(shape, kelto::kFloat64, random_values(48, 33, 2, 3));
  auto gamma = make({3}, kelto::kFloat64, {0.5, 2, -1});
  auto beta = make({3}, kelto::kFloat64, {0.1, 0.2, 0.3});
  auto dy = make(shape, kelto::kFloat64, random_values(48, 34));
  for (float momentum : {0.1f, 0.99f}) {
    SCOPED_TRACE(momentum);
    BatchNormRun h = batch_norm_run(0, x.get(), gamma.get(), beta.get(), dy.get(), momentum),
                 g = batch_norm_run(1000, x.get(), gamma.get(), beta.get(), dy.get(), momentum);
    // The inputs lie between 2 and 3, so little is lost to cancellation and the tolerance can be
    // 1e-13. That is far below the 1e-8 or so that one float32 step would leave behind.
    expect_batch_norm_runs_close(h, g, 1e-13);
  }
}

TEST_F(GpuNN, BatchNormWithoutScaleKeepsXhatAndInferenceUsesRunningStatistics) {
  auto x = make({4, 2}, kelto::kFloat32, {1, 4, 1, 6, 3, 4, 3, 6});
  TensorPtr gx = on_gpu(x.get());
  auto zeros = [&](const std::vector<int64_t>& s) { return TensorPtr(Tensor::zeros_with_dtypes(s, 1000, 6)); };
  TensorPtr y = zeros({4, 2}), xhat = zeros({4, 2}), rm = zeros({2}), rv = zeros({2}), mean = zeros({2}),
            std = zeros({2});
  rv->fill_with_dtypes_(1.0f);
  // Without scale and shift the output is the normalised input itself. With epsilon 0 and a
  // deviation of 1 the results are exact: 1 in channel 0 becomes (1 - 2) / 1 = -1, and 6 in
  // channel 1 becomes (6 - 5) / 1 = 1.
  tensorNN::batch_norm_forward_templates(gx.get(), y.get(), xhat.get(), rm.get(), rv.get(), nullptr, nullptr,
                                         mean.get(), std.get(), true, 0.0f, 0.0f);
  // Channel 0 holds {1, 1, 3, 3} (mean 2), channel 1 {4, 6, 4, 6} (mean 5); both variances 1.
  EXPECT_EQ(host_values(y.get()), (std::vector<double>{-1, -1, -1, 1, 1, -1, 1, 1}));
  EXPECT_EQ(host_values(xhat.get()), host_values(y.get()));
  EXPECT_EQ(host_values(rm.get()), (std::vector<double>{0, 0}));  // momentum 0 leaves them
  // The false flag selects inference, which normalises with the running mean 0 and variance 1, so
  // the output must equal the input. The statistics kept from the training call make this
  // possible, so the two calls cannot change places.
  tensorNN::batch_norm_forward_templates(gx.get(), y.get(), xhat.get(), rm.get(), rv.get(), nullptr, nullptr,
                                         mean.get(), std.get(), false, 0.0f, 0.0f);
  EXPECT_EQ(host_values(y.get()), host_values(x.get()));
  EXPECT_EQ(host_values(mean.get()), (std::vector<double>{2, 5}));  // inference leaves the batch mean
  EXPECT_EQ(host_values(std.get()), (std::vector<double>{1, 1}));
}

// Per-channel constant inputs: both devices' batch statistics are exact (the
// mean is the constant, the variance 0), so the running statistics show the
// blend alone, which takes the host's single-precision weights.
TEST_F(GpuNN, Float32RunningStatisticsBlendAsOnTheHost) {
  const int64_t C = 8;
  std::vector<double> x;
  // The values are pushed in the order batch, channel, pixel, to match the [4, 8, 2, 2] shape.
  // Channel c holds 0.3125 c - 1.1 throughout, from -1.1 in channel 0 to 1.0875 in channel 7.
  for (int n = 0; n < 4; ++n)
    for (int64_t c = 0; c < C; ++c)
      for (int s = 0; s < 4; ++s) x.push_back(0.3125 * static_cast<double>(c) - 1.1);
  for (float momentum : {0.1f, 0.3f, 0.9f, 0.99f}) {
    SCOPED_TRACE(momentum);
    auto run = [&](int64_t device) {
      // Takes ownership of a host tensor and returns one on the wanted device. For the host it
      // passes the same tensor on; for a GPU the host tensor is freed once the copy exists.
      auto place = [&](TensorPtr t) { return device == 0 ? std::move(t) : on_gpu(t.get(), device); };
      auto zeros = [&](const std::vector<int64_t>& s) { return TensorPtr(Tensor::zeros_with_dtypes(s, device, 6)); };
      TensorPtr px = place(make({4, C, 2, 2}, kelto::kFloat32, x)), y = zeros({4, C, 2, 2}), xhat = zeros({4, C, 2, 2});
      // The old statistics are random but come from fixed seeds, so both runs begin with identical
      // bytes. The variances are drawn from 0.1 to 5 and stay positive.
      TensorPtr rm = place(make({C}, kelto::kFloat32, random_values(C, 35, -3, 3)));
      TensorPtr rv = place(make({C}, kelto::kFloat32, random_values(C, 36, 0.1, 5)));
      TensorPtr mean = zeros({C}), std = zeros({C});
      tensorNN::batch_norm_forward_templates(px.get(), y.get(), xhat.get(), rm.get(), rv.get(), nullptr, nullptr,
                                             mean.get(), std.get(), true, 1e-5f, momentum);
      return std::make_pair(TensorPtr(rm->isCPU() ? rm->clone() : rm->CPU()),
                            TensorPtr(rv->isCPU() ? rv->clone() : rv->CPU()));
    };
    const auto host = run(0), gpu = run(1000);
    EXPECT_EQ(gpu_test::host_bytes(gpu.first.get()), gpu_test::host_bytes(host.first.get()));
    EXPECT_EQ(gpu_test::host_bytes(gpu.second.get()), gpu_test::host_bytes(host.second.get()));
  }
}

// ---- im2col, col2im and the convolutions

TEST_F(GpuNN, Im2colAndCol2imExamples) {
  auto image = make({9}, kelto::kFloat32, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  TensorPtr gi = on_gpu(image.get());
  TensorPtr cols(Tensor::empty_with_dtypes({16}, 1000, kelto::kFloat32));
  // The two functions below take raw pointers, which say nothing of their device, so the current
  // device must be set to the one that holds the buffers: GPU 0 for code 1000.
  cudaSetDevice(0);
  // A 3x3 image with a 2x2 window, no padding and stride 1 has 2 * 2 = 4 windows of four values,
  // hence 16 outputs. Each window is stored in one run: {1, 2, 4, 5} is the top left one and {5,
  // 6, 8, 9} the bottom right one.
  gpu_im2col_impl<float>(static_cast<float*>(gi->getRawData()), 1, 3, 3, 2, 2, 0, 0, 1, 1, 1, 1,
                         static_cast<float*>(cols->getRawData()));
  EXPECT_EQ(host_values(cols.get()), (std::vector<double>{1, 2, 4, 5, 2, 3, 5, 6, 4, 5, 7, 8, 5, 6, 8, 9}));
  TensorPtr ones = on_gpu(make({16}, kelto::kFloat32, {1}).get());
  // Adding a 1 for every window entry counts the windows over each pixel: one at the corners, two
  // at the edges, four in the centre. The image buffer still held 1 to 9, so the expected counts
  // also show that the old contents are replaced and not added to.
  gpu_col2im_impl<float>(static_cast<float*>(ones->getRawData()), 1, 3, 3, 2, 2, 0, 0, 1, 1, 1, 1,
                         static_cast<float*>(gi->getRawData()));
  EXPECT_EQ(host_values(gi.get()), (std::vector<double>{1, 2, 1, 2, 4, 2, 1, 2, 1}));
  // A 4x4 window does not fit a 3x3 image: (3 - 4) / 1 + 1 = 0 positions. The empty launch must be
  // reported as an error instead of passing silently.
  EXPECT_EQ(gpu_test::error_of([&] {
              gpu_im2col_impl<float>(static_cast<float*>(gi->getRawData()), 1, 3, 3, 4, 4, 0, 0, 1, 1, 1, 1,
                                     static_cast<float*>(cols->getRawData()));
            }),
            "Kelto runtimeError: CUDA kernel launch blocks must be positive, but got N=0 (CUDA_GET_BLOCKS)");
}

struct ConvCase {
  // The kernel, stride, padding and dilation are the same in both directions, while the image may
  // be oblong. The channels must divide by the groups, because the weight holds C / groups input
  // channels for each filter.
  int N, C, H, W, F, k, stride, pad, dilation, groups;
};

// GpuNN already derives from the test base class, so only the parameter interface is added; a
// second fixture base would bring that class in twice. The two-GPU requirement is inherited.
class GpuConv : public GpuNN, public ::testing::WithParamInterface<ConvCase> {};

// Forward and all gradients of a convolution on the host and on GPU 1.
TEST_P(GpuConv, ConvolutionMatchesTheHost) {
  const ConvCase c = GetParam();
  const std::vector<int64_t> xs{c.N, c.C, c.H, c.W}, ws{c.F, c.C / c.groups, c.k, c.k};
  auto x = make(xs, 7, random_values(static_cast<size_t>(c.N * c.C * c.H * c.W), 41));
  auto w = make(ws, 7, random_values(static_cast<size_t>(c.F * c.C / c.groups * c.k * c.k), 42));
  auto b = make({c.F}, 7, random_values(static_cast<size_t>(c.F), 43));
  struct Out {
    TensorPtr y, dx, dw, db;
  };
  auto run = [&](int64_t device) {
    auto place = [&](Tensor* t) { return device == 0 ? TensorPtr(t->clone()) : on_gpu(t, device); };
    TensorPtr px = place(x.get()), pw = place(w.get()), pb = place(b.get());
    ConvolDescriptor d(c.F, {c.k, c.k}, {c.stride, c.stride}, "custom", {c.pad, c.pad}, c.groups,
                       {c.dilation, c.dilation}, true, 0);
    d.build_dynamic_templates(pw.get(), pb.get(), px.get());
    // The build step creates the output tensor, and the result struct takes ownership of it, so
    // that it outlives the descriptor when the run returns.
    Out o{TensorPtr(d.output), nullptr, nullptr, nullptr};
    tensorNN::Conv2D_forward_templates(&d);
    EXPECT_EQ(pw->shape, ws);
    // The upstream gradient can only be made now that the output shape is known. Each run makes
    // its own, and the fixed seed 44 gives both devices the same values.
    TensorPtr dy = place(make(o.y->shape, 7, random_values(static_cast<size_t>(o.y->numel), 44)).get());
    o.dx.reset(Tensor::zeros_with_dtypes(xs, device, 7));
    o.dw.reset(Tensor::zeros_with_dtypes(ws, device, 7));
    o.db.reset(Tensor::zeros_with_dtypes({c.F}, device, 7));
    // The descriptor receives plain pointers, set before the three gradient calls that use them.
    // The tensors stay owned by this run and by its result.
    d.output_grad = dy.get();
    d.input_grad = o.dx.get();
    d.weight_grad = o.dw.get();
    d.bias_grad = o.db.get();
    tensorNN::Conv2D_x_grad_templates(&d);
    tensorNN::Conv2D_weight_grad_templates(&d);
    tensorNN::Conv2D_bias_grad_templates(&d);
    // Checked after the gradients, as the weight was after the forward: the layout the kernels
    // work in must not remain in the shape the caller sees.
    EXPECT_EQ(o.dw->shape, ws);
    return o;
  };
  Out h = run(0), g = run(1001);
  expect_close(h.y.get(), g.y.get(), 1e-12);
  expect_close(h.dx.get(), g.dx.get(), 1e-12);
  expect_close(h.dw.get(), g.dw.get(), 1e-12);
  expect_close(h.db.get(), g.db.get(), 1e-12);
}

// The first case keeps the size: (5 + 2 - 3) / 1 + 1 = 5. In the second, the height gives (6 - 3)
// / 2 + 1 = 2 with the division rounded down, so the last row lies under no window and gets no
// gradient. In the third, dilation 2 stretches the kernel to 5, so padding 2 keeps 7, and two
// groups give the weight shape [6, 2, 3, 3].
INSTANTIATE_TEST_SUITE_P(Geometries, GpuConv,
                         ::testing::Values(ConvCase{2, 3, 5, 5, 4, 3, 1, 1, 1, 1},
                                           ConvCase{1, 2, 6, 5, 2, 3, 2, 0, 1, 1},
                                           ConvCase{1, 4, 7, 7, 6, 3, 1, 2, 2, 2}));

TEST_F(GpuNN, TransposedConvolutionSpreadsEveryInputOverAWindow) {
  // With stride 2 the 2x2 windows touch without overlapping, and each input fills its own block of
  // the (2 - 1) * 2 + 2 = 4 wide output. With stride 1 the output is 3 wide and the windows
  // overlap, so four ones give the overlap counts, with 4 in the centre.
  for (int stride : {2, 1}) {
    auto x =
        make({1, 1, 2, 2}, kelto::kFloat32, stride == 2 ? std::vector<double>{1, 2, 3, 4} : std::vector<double>{1});
    auto w = make({1, 1, 2, 2}, kelto::kFloat32, {1});
    TensorPtr gx = on_gpu(x.get()), gw = on_gpu(w.get());
    // The false flag means no bias, which is why a null pointer is passed in the bias place of the
    // next call.
    ConvolDescriptorT2D d(1, {2, 2}, {stride, stride}, "valid", {}, 1, {1, 1}, false, 0);
    d.build_dynamic_templates(gw.get(), nullptr, gx.get());
    TensorPtr out(d.output);
    tensorNN::ConvT2D_forward_templates(&d);
    if (stride == 2) {
      EXPECT_EQ(host_values(out.get()), (std::vector<double>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    } else {
      EXPECT_EQ(host_values(out.get()), (std::vector<double>{1, 2, 1, 2, 4, 2, 1, 2, 1}));
    }
  }
}

TEST_F(GpuNN, TransposedConvolutionGradientsMatchTheHost) {
  auto x = make({2, 4, 3, 3}, 7, random_values(72, 51));
  // The transposed weight starts with the 4 input channels, followed by the output channels per
  // group, 6 / 2 = 3. This is the reverse of the plain convolution's layout. With stride 2 and a
  // 2x2 kernel the 3x3 input grows to (3 - 1) * 2 + 2 = 6 in each direction.
  auto w = make({4, 3, 2, 2}, 7, random_values(48, 52));
  auto b = make({6}, 7, random_values(6, 53));
  struct Out {
    TensorPtr y, dx, dw, db;
  };
  auto run = [&](int64_t device) {
    auto place = [&](Tensor* t) { return device == 0 ? TensorPtr(t->clone()) : on_gpu(t, device); };
    TensorPtr px = place(x.get()), pw = place(w.get()), pb = place(b.get());
    ConvolDescriptorT2D d(6, {2, 2}, {2, 2}, "valid", {}, 2, {1, 1}, true, 0);
    d.build_dynamic_templates(pw.get(), pb.get(), px.get());
    Out o{TensorPtr(d.output), nullptr, nullptr, nullptr};
    tensorNN::ConvT2D_forward_templates(&d);
    TensorPtr dy = place(make(o.y->shape, 7, random_values(static_cast<size_t>(o.y->numel), 54)).get());
    o.dx.reset(Tensor::zeros_with_dtypes(x->shape, device, 7));
    o.dw.reset(Tensor::zeros_with_dtypes(w->shape, device, 7));
    o.db.reset(Tensor::zeros_with_dtypes({6}, device, 7));
    d.output_grad = dy.get();
    d.input_grad = o.dx.get();
    d.weight_grad = o.dw.get();
    d.bias_grad = o.db.get();
    tensorNN::ConvT2D_x_grad_templates(&d);
    tensorNN::ConvT2D_weight_grad_templates(&d);
    tensorNN::ConvT2D_bias_grad_templates(&d);
    return o;
  };
  Out h = run(0), g = run(1000);
  expect_close(h.y.get(), g.y.get(), 1e-12);
  expect_close(h.dx.get(), g.dx.get(), 1e-12);
  expect_close(h.dw.get(), g.dw.get(), 1e-12);
  expect_close(h.db.get(), g.db.get(), 1e-12);
}

// ---- pooling

TEST_F(GpuNN, PoolingMatchesTheHost) {
  for (bool max : {true, false}) {
    SCOPED_TRACE(max ? "max" : "average");
    auto x = make({2, 3, 5, 5}, kelto::kFloat64, random_values(150, 61));
    // A 3x3 window with stride 2 and padding 1 on a 5x5 image gives (5 + 2 - 3) / 2 + 1 = 3
    // positions each way, hence 2 * 3 * 3 * 3 = 54 upstream values.
    auto dy_values = random_values(2 * 3 * 3 * 3, 62);
    auto run = [&](int64_t device) {
      TensorPtr px = device == 0 ? TensorPtr(x->clone()) : on_gpu(x.get(), device);
      PoolDescriptor d({3, 3}, {2, 2}, std::vector<int>{1, 1}, 0);
      // Set before the build step, so that the descriptor knows that positions are wanted when it
      // prepares its tensors. Only the maximum needs them, to send each gradient back to the
      // element that won.
      d.with_indices = max;
      d.build_dynamic_templates(px.get());
      TensorPtr y(d.output);
      max ? tensorNN::max_pooling2d_forward_templates(&d) : tensorNN::avg_pooling2d_forward_templates(&d);
      TensorPtr dy(make(y->shape, kelto::kFloat64, dy_values).release());
      if (device != 0) dy = on_gpu(dy.get(), device);
      TensorPtr dx(Tensor::zeros_with_dtypes(x->shape, device, kelto::kFloat64));
      d.output_grad = dy.get();
      d.input_grad = dx.get();
      // The columns come before the rows in this call. The average spreads its gradient over the
      // window and needs no positions, so it gets null pointers.
      max ? tensorNN::max_pooling2d_backward_templates(&d, d.argmax_cols, d.argmax_rows)
          : tensorNN::avg_pooling2d_backward_templates(&d, nullptr, nullptr);
      return std::make_pair(std::move(y), std::move(dx));
    };
    auto h = run(0), g = run(1000);
    expect_close(h.first.get(), g.first.get(), 1e-12);
    expect_close(h.second.get(), g.second.get(), 1e-12);
  }
}

// Windows of -inf, of the lowest finite value, holding NaN, and finite ones,
// byte for byte with the recorded positions: the search starts at the lowest
// finite value, which neither -inf nor an equal element beats.
TEST_F(GpuNN, MaxPoolingStartsItsSearchAtTheLowestFiniteValue) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    SCOPED_TRACE(dtype);
    const double low = lowest_finite(dtype);
    // Two rows of eight make four 2x2 windows: all -inf, all at the lowest value, {NaN, 1, 0.5,
    // NaN}, and {2, -3, 4, 5}. In the first two no element beats the starting value, so the
    // recorded positions show what each device keeps when nothing wins.
    auto x = make({1, 1, 2, 8}, dtype, {-inf, -inf, low, low, nan, 1, 2, -3, -inf, -inf, low, low, 0.5, nan, 4, 5});
    auto run = [&](int64_t device) {
      TensorPtr px = device == 0 ? TensorPtr(x->clone()) : on_gpu(x.get(), device);
      PoolDescriptor d({2, 2}, {2, 2}, std::vector<int>{0, 0}, 0);
      d.with_indices = true;
      d.build_dynamic_templates(px.get());
      TensorPtr y(d.output);
      tensorNN::max_pooling2d_forward_templates(&d);
      // The positions are compared together with the maxima, since equal maxima could hide a
      // different winner that would misdirect the gradient.
      return std::vector<std::vector<unsigned char>>{host_bytes_of(y.get()), host_bytes_of(d.argmax_rows),
                                                     host_bytes_of(d.argmax_cols)};
    };
    EXPECT_EQ(run(1000), run(0));
  }
}

// Lines of the lowest finite value, of -inf, mixed, holding NaN, and finite,
// byte for byte along either axis.
TEST_F(GpuNN, LogSoftmaxStartsItsMaximumSearchAtTheLowestFiniteValue) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    const double low = lowest_finite(dtype);
    // Five rows of three, so along axis 0 each column mixes the lowest value, -inf and finite
    // numbers, and the first column holds the NaN as well.
    auto x = make({5, 3}, dtype, {low, low, low, -inf, -inf, -inf, low, -inf, low, nan, 1, 2, 0.5, -1.5, 3});
    TensorPtr gx = on_gpu(x.get());
    for (int axis : {0, 1}) {
      SCOPED_TRACE(std::to_string(dtype) + " axis " + std::to_string(axis));
      TensorPtr host(kelto::log_softmax_templates(x.get(), axis)), gpu(kelto::log_softmax_templates(gx.get(), axis));
      EXPECT_EQ(host_bytes_of(gpu.get()), host_bytes_of(host.get()));
    }
  }
}

// ---- losses

// A loss and its gradient on the host and on GPU 0 from the same operands,
// byte for byte.
void expect_loss_bytes_of_the_host(Tensor* (*forward)(Tensor*, Tensor*), Tensor* (*backward)(Tensor*, Tensor*, Tensor*),
                                   Tensor* target, Tensor* output, Tensor* g) {
  // Both functions take the target first and the prediction second. The device copies are made
  // once and used for the loss and the gradient alike, so a forward that altered its operands on
  // one device would show in the gradient.
  TensorPtr dt = on_gpu(target), dout = on_gpu(output), dg = on_gpu(g);
  TensorPtr host_loss(forward(target, output)), gpu_loss(forward(dt.get(), dout.get()));
  EXPECT_EQ(host_bytes_of(gpu_loss.get()), host_bytes_of(host_loss.get()));
  TensorPtr host_grad(backward(target, output, g)), gpu_grad(backward(dt.get(), dout.get(), dg.get()));
  EXPECT_EQ(host_bytes_of(gpu_grad.get()), host_bytes_of(host_grad.get()));
}

TEST_F(GpuNN, CrossEntropyLossesMatchTheHost) {
  auto logits = make({4, 5}, kelto::kFloat64, random_values(20, 71, -4, 4));
  auto target = make({4, 5}, kelto::kInt64, {1, 0, 0, 0, 0, 0});
  auto g = make({1}, kelto::kFloat64, {0.5});
  TensorPtr gl = on_gpu(logits.get()), gt = on_gpu(target.get()), gg = on_gpu(g.get());
  TensorPtr hl(tensorNN::softmax_cross_entropy_templates(target.get(), logits.get()));
  TensorPtr dl(tensorNN::softmax_cross_entropy_templates(gt.get(), gl.get()));
  expect_close(hl.get(), dl.get(), 1e-12);
  TensorPtr hb(tensorNN::softmax_cross_entropy_backward_templates(target.get(), logits.get(), g.get()));
  TensorPtr db(tensorNN::softmax_cross_entropy_backward_templates(gt.get(), gl.get(), gg.get()));
  expect_close(hb.get(), db.get(), 1e-12);

  // The predictions stay between 0.05 and 0.95, away from the bounds where the logarithm is
  // clamped; the bounds have their own test below.
  auto p = make({3, 4}, kelto::kFloat64, random_values(12, 72, 0.05, 0.95));
  auto t = make({3, 4}, kelto::kFloat64, random_values(12, 73, 0, 1));
  TensorPtr gp = on_gpu(p.get()), gtt = on_gpu(t.get());
  TensorPtr hbce(tensorNN::binary_cross_entropy_templates(t.get(), p.get()));
  TensorPtr dbce(tensorNN::binary_cross_entropy_templates(gtt.get(), gp.get()));
  expect_close(hbce.get(), dbce.get(), 1e-12);
  TensorPtr hg(tensorNN::binary_cross_entropy_backward_templates(t.get(), p.get(), g.get()));
  TensorPtr dg(tensorNN::binary_cross_entropy_backward_templates(gtt.get(), gp.get(), gg.get()));
  expect_close(hg.get(), dg.get(), 1e-12);
  // A prediction of exactly 0 with target 1 counts as -100.
  TensorPtr zero = on_gpu(make({1}, kelto::kFloat32, {0}).get()), one = on_gpu(make({1}, kelto::kFloat32, {1}).get());
  TensorPtr clamp(tensorNN::binary_cross_entropy_templates(one.get(), zero.get()));
  EXPECT_EQ(host_values(clamp.get()), std::vector<double>{100});
}

// Rows of every kind, byte for byte, loss and gradient: finite, all -inf
// (the host takes the logarithm of an empty exponential sum at 1e-7, so the
// loss is +inf, not NaN), holding NaN or +inf, with one -inf among finite
// values, all at the lowest finite value (the maximum search starts there);
// and a single row as a 1-D tensor.
TEST_F(GpuNN, SoftmaxCrossEntropyGivesTheHostsBytes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    const double low = lowest_finite(dtype);
    const std::vector<double> rows{0.5, -1.25, 3,   7,    -inf, -inf, -inf, -inf, 1,   inf, 2,   0,
                                   nan, 1,     2,   3,    -inf, 4,    -2,   0.1,  low, low, low, low};
    // One label per row, at columns 2, 1, 2, 0, 3 and 1. In the fourth row the label falls on the
    // NaN itself, in the fifth on 0.1 and not on the -inf. For the one-dimensional shape only the
    // first row of both lists is used.
    const std::vector<double> one_hot{0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    for (const std::vector<int64_t>& shape : {std::vector<int64_t>{6, 4}, std::vector<int64_t>{4}}) {
      // The negative upstream gradient turns zero entries into -0, which a comparison of bytes
      // tells apart from 0.
      for (double upstream : {0.75, -1.0}) {
        SCOPED_TRACE(std::to_string(dtype) + " rank " + std::to_string(shape.size()) + " g " +
                     std::to_string(upstream));
        auto logits = make(shape, dtype, rows), target = make(shape, kelto::kInt64, one_hot);
        expect_loss_bytes_of_the_host(tensorNN::softmax_cross_entropy_templates,
                                      tensorNN::softmax_cross_entropy_backward_templates, target.get(), logits.get(),
                                      make({1}, dtype, {upstream}).get());
      }
    }
  }
}

// The bounds, a NaN and values near them, byte for byte: at p = 0 or 1 the
// gradient divides by the host's 1e-12 floor of p (1 - p).
TEST_F(GpuNN, BinaryCrossEntropyGivesTheHostsBytes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first two predictions are as wrong as possible: for p = 0 and t = 1 the gradient is (0 -
  // 1) / 1e-12 = -1e12 before scaling, and for p = 1 and t = 0 it is +1e12. The last two are
  // exactly right and give 0 over the same floor. In float32, 1 - 1e-7 rounds to about 1 - 1.2e-7,
  // still below 1.
  const std::vector<double> p{0, 1, 0.5, 1e-30, 1 - 1e-7, 0.25, 0, 1}, t{1, 0, 1, 0, 1, 0.3, 0, 1};
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    for (bool with_nan : {false, true}) {
      SCOPED_TRACE(std::to_string(dtype) + (with_nan ? " with NaN" : ""));
      std::vector<double> values = p;
      if (with_nan) values[2] = nan;
      auto hp = make({2, 4}, dtype, values), ht = make({2, 4}, dtype, t), hg = make({1}, dtype, {0.75});
      TensorPtr dp = on_gpu(hp.get()), dt = on_gpu(ht.get()), dg = on_gpu(hg.get());
      TensorPtr host_loss(tensorNN::binary_cross_entropy_templates(ht.get(), hp.get()));
      TensorPtr gpu_loss(tensorNN::binary_cross_entropy_templates(dt.get(), dp.get()));
      TensorPtr host_grad(tensorNN::binary_cross_entropy_backward_templates(ht.get(), hp.get(), hg.get()));
      TensorPtr gpu_grad(tensorNN::binary_cross_entropy_backward_templates(dt.get(), dp.get(), dg.get()));
      TensorPtr loss_back(gpu_loss->CPU()), grad_back(gpu_grad->CPU());
      EXPECT_EQ(gpu_test::host_bytes(loss_back.get()), gpu_test::host_bytes(host_loss.get()));
      EXPECT_EQ(gpu_test::host_bytes(grad_back.get()), gpu_test::host_bytes(host_grad.get()));
      // The loss is NaN exactly when a NaN went in. The range check therefore lets NaN through,
      // and the clamp on the logarithm must not turn it into a number.
      EXPECT_EQ(std::isnan(host_values(loss_back.get())[0]), with_nan);
    }
  }
}

TEST_F(GpuNN, BinaryCrossEntropyRefusesPredictionsOutsideTheUnitInterval) {
  for (double outside : {1.5, -0.1, std::numeric_limits<double>::infinity()}) {
    for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
      // Only the middle prediction is out of range, so a check that looked at the first element
      // alone would miss it.
      auto p = make({3}, dtype, {0.5, outside, 0.25}), t = make({3}, dtype, {1, 0, 1});
      TensorPtr dp = on_gpu(p.get()), dt = on_gpu(t.get());
      EXPECT_EQ(gpu_test::error_of([&] { TensorPtr(tensorNN::binary_cross_entropy_templates(dt.get(), dp.get())); }),
                "Kelto runtimeError: all elements of input should be between 0 and 1")
          << outside;
      // Searching backwards from position 0 can match only at the start, so this tests a prefix.
      // The host message may have more text behind it, while the GPU message above must match in
      // full.
      EXPECT_EQ(gpu_test::error_of([&] { TensorPtr(tensorNN::binary_cross_entropy_templates(t.get(), p.get())); })
                    .rfind("Kelto runtimeError: all elements of input should be between 0 and 1", 0),
                0u);
    }
  }
}

// The host knows no ignore label: -100 is refused like every label outside
// 0 .. C - 1, on the host, before anything runs.
TEST_F(GpuNN, NllLossRefusesTheLabelsTheHostRefuses) {
  auto input = make({3, 2}, kelto::kFloat64, {-1, -2, -3, -4, -5, -6});
  TensorPtr gi = on_gpu(input.get());
  TensorPtr gt = on_gpu(make({3}, kelto::kInt64, {1, 0, 0}).get());
  TensorPtr loss(tensorNN::nll_loss_nd_forward_templates(gt.get(), gi.get()));
  // The labels pick -2, -3 and -5 from the three rows, and the loss is the negated mean, 10 / 3.
  EXPECT_EQ(host_values(loss.get()), std::vector<double>{(2.0 + 3.0 + 5.0) / 3});
  TensorPtr g = on_gpu(make({1}, kelto::kFloat64, {3, 99}).get());
  // There are two classes, so 2 is the first label above the range and -1 the first below it. The
  // bad label stands in the second place or the first, with valid labels around it.
  for (const std::vector<double>& labels : {std::vector<double>{1, -100, 0}, {0, 2, 1}, {-1, 0, 0}}) {
    TensorPtr bad = on_gpu(make({3}, kelto::kInt64, labels).get());
    EXPECT_EQ(gpu_test::error_of([&] { TensorPtr r(tensorNN::nll_loss_nd_forward_templates(bad.get(), gi.get())); }),
              "Kelto runtimeError: label should not be out of bounds.")
        << labels[1];
    // The backward has to make the check itself, because it can be called without a forward before
    // it.
    EXPECT_EQ(gpu_test::error_of([&] {
                TensorPtr r(tensorNN::nll_loss_nd_backward_templates(bad.get(), gi.get(), g.get()));
              }),
              "Kelto runtimeError: label should not be out of bounds.")
        << labels[1];
    auto host_labels = make({3}, kelto::kInt64, labels);
    EXPECT_NE(gpu_test::error_of([&] {
                TensorPtr r(tensorNN::nll_loss_nd_forward_templates(host_labels.get(), input.get()));
              }).find("label should not be out of bounds."),
              std::string::npos);
  }
  TensorPtr again(tensorNN::nll_loss_nd_forward_templates(gt.get(), gi.get()));  // the device is still usable
  EXPECT_EQ(host_bytes_of(again.get()), host_bytes_of(loss.get()));

  // Rank 3 runs as rank 4 on the host; the shapes come back.
  auto volume = make({2, 3, 4}, kelto::kFloat32, random_values(24, 81, -3, 0));
  auto labels = make({2, 4}, kelto::kInt64, {0, 2, 2, 1, 1, 1, 0, 2});
  TensorPtr gv = on_gpu(volume.get()), gl = on_gpu(labels.get());
  TensorPtr l3(tensorNN::nll_loss_nd_forward_templates(gl.get(), gv.get()));
  // The shapes are read after the call, so a reshape to rank 4 that was not undone on the caller's
  // tensors would be caught here.
  EXPECT_EQ(gv->shape, (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(gl->shape, (std::vector<int64_t>{2, 4}));
  TensorPtr h3(tensorNN::nll_loss_nd_forward_templates(labels.get(), volume.get()));
  EXPECT_EQ(host_bytes_of(l3.get()), host_bytes_of(h3.get()));
}

// Loss and gradient byte for byte over the ranks: more than 32 rows (the host
// adds them one by one, in order), 4-D and 3-D; upstream gradients that make
// the entries off the labels -0 or NaN on the host (0 times g over the label
// count).
TEST_F(GpuNN, NllLossGivesTheHostsBytes) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<int64_t>> shapes{{70, 3}, {3, 4, 5, 6}, {2, 3, 7}};
  for (int64_t dtype : {kelto::kFloat32, kelto::kFloat64}) {
    for (const auto& shape : shapes) {
      std::vector<int64_t> label_shape{shape[0]};
      // The labels have the input's shape without the class axis: [3, 4, 5, 6] becomes [3, 5, 6],
      // and [70, 3] becomes [70].
      label_shape.insert(label_shape.end(), shape.begin() + 2, shape.end());
      auto input = make(shape, dtype, random_values(840, 82, -7, 0));
      // Drawn from 0 to 2.99 and cut to whole numbers, the labels are 0, 1 or 2, valid for all
      // three shapes, whose class counts are 3, 4 and 3. The 840 values are more than the largest
      // shape needs, 360 for the input.
      auto labels = make(label_shape, kelto::kInt64, random_values(840, 83, 0, 2.99));
      for (double upstream : {0.5, -1.0, inf}) {
        SCOPED_TRACE(std::to_string(dtype) + " rank " + std::to_string(shape.size()) + " g " +
                     std::to_string(upstream));
        expect_loss_bytes_of_the_host(tensorNN::nll_loss_nd_forward_templates,
                                      tensorNN::nll_loss_nd_backward_templates, labels.get(), input.get(),
                                      make({1}, dtype, {upstream}).get());
      }
    }
  }
}

// ---- a small convolutional network

// conv 3x3 (pad 1, bias) -> ReLU -> 2x2 max pooling -> dense -> softmax
// cross-entropy, forward and backward, on `device`; returns the loss and the
// gradients of every parameter and of the input.
std::vector<TensorPtr> run_network(int64_t device) {
  auto place = [&](TensorPtr t) { return device == 0 ? std::move(t) : on_gpu(t.get(), device); };
  auto zeros = [&](const std::vector<int64_t>& s) { return TensorPtr(Tensor::zeros_with_dtypes(s, device, 7)); };
  TensorPtr x = place(make({2, 3, 6, 6}, 7, random_values(216, 91)));
  TensorPtr w = place(make({4, 3, 3, 3}, 7, random_values(108, 92, -0.5, 0.5)));
  TensorPtr b = place(make({4}, 7, random_values(4, 93)));
  // The convolution keeps 6x6 and the pooling halves it, so each sample reaches the dense layer as
  // 4 * 3 * 3 = 36 values.
  TensorPtr wd = place(make({36, 5}, 7, random_values(180, 94, -0.3, 0.3)));
  TensorPtr bd = place(make({5}, 7, random_values(5, 95)));
  TensorPtr target = place(make({2, 5}, kelto::kInt64, {0, 0, 1, 0, 0, 1, 0, 0, 0, 0}));

  ConvolDescriptor conv(4, {3, 3}, {1, 1}, "custom", {1, 1}, 1, {1, 1}, true, 0);
  conv.build_dynamic_templates(w.get(), b.get(), x.get());
  TensorPtr c(conv.output);
  tensorNN::Conv2D_forward_templates(&conv);
  TensorPtr r = zeros(c->shape);
  tensorNN::ReLu_forward_templates(c.get(), r.get());
  PoolDescriptor pool({2, 2}, {2, 2}, std::vector<int>{0, 0}, 0);
  pool.with_indices = true;
  pool.build_dynamic_templates(r.get());
  TensorPtr p(pool.output);
  tensorNN::max_pooling2d_forward_templates(&pool);
  // A clone is flattened, not the pooling output itself, because the backward pass still needs the
  // unflattened shape of p.
  TensorPtr flat(p->clone());
  flat->reshape_({2, 36});
  TensorPtr logits = zeros({2, 5});
  kelto::mult2D_templates(flat.get(), 0, wd.get(), 0, logits.get(), 0);
  // The bias is added to every row in place: the logits are both an operand and the result.
  kelto::sum2D_rowwise_templates(logits.get(), bd.get(), logits.get());
  TensorPtr loss(tensorNN::softmax_cross_entropy_templates(target.get(), logits.get()));

  // The gradient of the loss with respect to itself, which starts the backward pass.
  TensorPtr one = place(make({1}, 7, {1}));
  TensorPtr dlogits(tensorNN::softmax_cross_entropy_backward_templates(target.get(), logits.get(), one.get()));
  TensorPtr dwd = zeros({36, 5}), dbd = zeros({5}), dflat = zeros({2, 36});
  // The flag after each operand asks for its transpose. The weight gradient is flat' * dlogits,
  // [36, 2] by [2, 5], and the input gradient below is dlogits * wd', [2, 5] by [5, 36].
  kelto::mult2D_templates(flat.get(), 1, dlogits.get(), 0, dwd.get(), 0);
  // The same bias went into every row, so its gradient is the sum of the rows, taken along axis 0.
  kelto::reduce_sum2D_templates(dlogits.get(), dbd.get(), 0, 0);
  kelto::mult2D_templates(dlogits.get(), 0, wd.get(), 1, dflat.get(), 0);
  dflat->reshape_(p->shape);
  TensorPtr dr = zeros(r->shape);
  pool.output_grad = dflat.get();
  pool.input_grad = dr.get();
  tensorNN::max_pooling2d_backward_templates(&pool, pool.argmax_cols, pool.argmax_rows);
  TensorPtr dc = zeros(c->shape);
  // The ReLU gradient is taken at the ReLU's input c. From here on the chain leads into the
  // convolution, whose three gradients all start from dc.
  tensorNN::ReLu_backward_templates(dr.get(), c.get(), dc.get());
  TensorPtr dx = zeros(x->shape), dw = zeros(w->shape), db = zeros({4});
  conv.output_grad = dc.get();
  conv.input_grad = dx.get();
  conv.weight_grad = dw.get();
  conv.bias_grad = db.get();
  tensorNN::Conv2D_x_grad_templates(&conv);
  tensorNN::Conv2D_weight_grad_templates(&conv);
  tensorNN::Conv2D_bias_grad_templates(&conv);
  std::vector<TensorPtr> results;
  // The comparing test reports only an index, so this order is the key to a failure: 0 is the
  // loss, 1 the logits, 2 the input gradient, 3 and 4 the convolution's weight and bias, 5 and 6
  // the dense layer's.
  for (TensorPtr* t : {&loss, &logits, &dx, &dw, &db, &dwd, &dbd}) results.push_back(std::move(*t));
  return results;
}

TEST_F(GpuNN, SmallConvolutionalNetworkMatchesItsHostRun) {
  const auto host = run_network(0);
  const auto gpu = run_network(1001);
  ASSERT_EQ(host.size(), gpu.size());
  for (size_t i = 0; i < host.size(); ++i) {
    SCOPED_TRACE(i);
    // The values are compared on the host, so without this check a result that had quietly been
    // computed there would pass unnoticed.
    EXPECT_TRUE(gpu[i]->isGPU());
    expect_close(host[i].get(), gpu[i].get(), 1e-10);
  }
}

// The same network from the native layers and loss: every parameter gradient
// and the input gradient agree between the host and GPU 0.
std::vector<TensorPtr> run_layer_network(int64_t device) {
  auto place = [&](TensorPtr t) { return device == 0 ? std::move(t) : on_gpu(t.get(), device); };
  TensorPtr x = place(make({2, 3, 6, 6}, 7, random_values(216, 101)));
  TensorPtr w = place(make({4, 3, 3, 3}, 7, random_values(108, 102, -0.5, 0.5)));
  TensorPtr b = place(make({4}, 7, random_values(4, 103)));
  TensorPtr wd = place(make({36, 5}, 7, random_values(180, 104, -0.3, 0.3)));
  TensorPtr bd = place(make({5}, 7, random_values(5, 105)));
  TensorPtr target = place(make({2, 5}, kelto::kInt64, {0, 1, 0, 0, 0, 0, 0, 0, 1, 0}));
  LConv2D conv(4, {3, 3}, {1, 1}, "custom", {1, 1}, 1, {1, 1}, true, "", 0, 0);
  LActivation relu("relu", {}, "", 0, 0);
  LMaxPool2D pool({2, 2}, {2, 2}, "valid", "", 0, 0);
  LDense dense(5, true, "", 0, 0);
  LSoftCrossEntropy loss;

  TensorPtr c(conv.forward_dyn(w.get(), b.get(), x.get()));
  TensorPtr r(relu.forward_dyn(c.get()));
  TensorPtr p(pool.forward_dyn(r.get()));
  // Must be read after the pooling forward, which produces what it holds. The tensors belong to
  // this function from here on, and the backward needs them.
  std::vector<Tensor*> pool_cache = pool.get_fwd_cache();
  TensorPtr flat(p->clone());
  flat->reshape_({2, 36});
  TensorPtr logits(dense.forward_dyn(wd.get(), bd.get(), flat.get()));
  TensorPtr value(loss.loss_forward(target.get(), logits.get()));

  TensorPtr one = place(make({1}, 7, {1}));
  TensorPtr dlogits(loss.loss_backward(target.get(), logits.get(), one.get()));
  // The last argument chooses the gradient: 0 for the input, 1 for the weight, 2 for the bias. The
  // convolution's calls below use the same numbering.
  TensorPtr dflat(dense.backward_dyn(wd.get(), bd.get(), flat.get(), dlogits.get(), 0));
  TensorPtr dwd(dense.backward_dyn(wd.get(), bd.get(), flat.get(), dlogits.get(), 1));
  TensorPtr dbd(dense.backward_dyn(wd.get(), bd.get(), flat.get(), dlogits.get(), 2));
  dflat->reshape_(p->shape);
  TensorPtr dr(pool.backward_dyn(dflat.get(), pool_cache));
  // Freed only now, after the pooling backward has used them.
  for (Tensor* t : pool_cache) delete t;
  // This layer takes both its output r and its input c, in that order, after the upstream
  // gradient.
  TensorPtr dc(relu.backward_dyn(dr.get(), r.get(), c.get()));
  TensorPtr dx(conv.backward_dyn(w.get(), b.get(), x.get(), dc.get(), 0));
  TensorPtr dw(conv.backward_dyn(w.get(), b.get(), x.get(), dc.get(), 1));
  TensorPtr db(conv.backward_dyn(w.get(), b.get(), x.get(), dc.get(), 2));
  std::vector<TensorPtr> results;
  for (TensorPtr* t : {&value, &logits, &dx, &dw, &db, &dwd, &dbd}) results.push_back(std::move(*t));
  return results;
}

TEST_F(GpuNN, NetworkOfNativeLayersMatchesItsHostRun) {
  const auto host = run_layer_network(0);
  const auto gpu = run_layer_network(1000);
  ASSERT_EQ(host.size(), gpu.size());
  for (size_t i = 0; i < host.size(); ++i) {
    SCOPED_TRACE(i);
    // The layers return plain pointers, so a missing gradient would arrive as null. The fatal
    // check stops the test before the next statement reads through it.
    ASSERT_TRUE(host[i] && gpu[i]);
    EXPECT_TRUE(gpu[i]->isGPU());
    expect_close(host[i].get(), gpu[i].get(), 1e-10);
  }
}

}  // namespace
#endif
