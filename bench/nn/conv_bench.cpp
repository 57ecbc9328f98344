// Times the host 3x3 convolution (forward, and the input, weight and bias
// gradients) on a [32, 16, 32, 32] float32 input with 16 filters, "same"
// padding. Prints one line per pass: "<pass> <best milliseconds>".
// bench/nn/bench_conv.py runs it beside a NumPy im2col reference.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "descriptors/descriptor_conv2D.h"
#include "tensor/nn/tensor_conv.h"
#include "tensor/tensor.h"

namespace {

// Fills fixed-seed tensors, runs the convolution through one ConvolDescriptor and prints the
// shortest time of each pass. The descriptor carries all state between the calls:
// build_dynamic_templates takes the weight, bias and input, the forward pass follows it, and the
// gradient passes run after the gradient pointers have been set on the same descriptor. Fixed
// seeds give every run the same data.
std::unique_ptr<Tensor> random_tensor(const std::vector<int64_t>& shape, unsigned seed) {
  auto t = std::make_unique<Tensor>(shape, 6);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  float* p = static_cast<float*>(t->getRawData());
  for (int64_t i = 0; i < t->numel; ++i) p[i] = dist(gen);
  return t;
}

// Keeps the minimum rather than the mean, since interference from the rest of the system can only
// lengthen a run. With repeats at zero or below, f is not called and the result stays 1e300.
double best_ms(const std::function<void()>& f, int repeats) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
  const int64_t N = 32, C = 16, H = 32, W = 32, F = 16;
  auto x = random_tensor({N, C, H, W}, 1);
  auto w = random_tensor({F, C, 3, 3}, 2);
  auto b = random_tensor({F}, 3);
  auto dy = random_tensor({N, F, H, W}, 4);
  auto dx = random_tensor({N, C, H, W}, 5);
  auto dw = random_tensor({F, C, 3, 3}, 6);
  auto db = random_tensor({F}, 7);
  ConvolDescriptor d(static_cast<int>(F), {3, 3}, {1, 1}, "same", {}, 1, {1, 1}, true, 0);

  const double forward = best_ms(
      [&] {
        d.build_dynamic_templates(w.get(), b.get(), x.get());
        tensorNN::Conv2D_forward_templates(&d);
        // Each repeat frees its own output inside the timed region, so the figure covers setup,
        // convolution and release.
        delete d.output;
        d.output = nullptr;
      },
      repeats);
  // The timed runs left d.output null, so the descriptor is built again for the gradient passes;
  // out then owns that output until main returns.
  d.build_dynamic_templates(w.get(), b.get(), x.get());
  std::unique_ptr<Tensor> out(d.output);
  d.output_grad = dy.get();
  d.input_grad = dx.get();
  d.weight_grad = dw.get();
  d.bias_grad = db.get();
  const double backward = best_ms(
      [&] {
        tensorNN::Conv2D_x_grad_templates(&d);
        tensorNN::Conv2D_weight_grad_templates(&d);
        tensorNN::Conv2D_bias_grad_templates(&d);
      },
      repeats);
  std::printf("forward %.3f\nbackward %.3f\n", forward, backward);
  return 0;
}
