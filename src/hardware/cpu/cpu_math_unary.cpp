// Host kernels of the arithmetic unary operations: absolute value, negation,
// sign, exponential, square, rounding, clamp and its gradient, c / x and the
// power by a scalar exponent.
#include <algorithm>
#include <stdexcept>

#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/cpu/cpu_vector_exp.h"
#include "hardware/elementwise/element_ops.h"
#include "tensor/tensor.h"

using namespace kelto;
using namespace kelto::cpu;
using namespace kelto::element;

namespace {

// Passed as a template argument, so the choice of loop is settled at compile time and costs
// nothing per element.
enum class Loop { kParallel, kSerial };

// Runs `element` over every element of a tensor of the ten types (the eight
// real ones when kRealOnly), the output having the input's dtype.
template <Loop kLoop, bool kRealOnly = false, typename F>
void run_unary(Tensor* input, Tensor* output, const F& element) {
  // The generic body is compiled once for each type the dispatcher below can hand it, so `element`
  // must accept all of those types and give a result that converts to T.
  auto body = [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    if constexpr (kLoop == Loop::kParallel) {
      parallel_elements(input->Size(), [&](int64_t i) { out[i] = element(in[i]); });
    } else {
      serial_elements(input->Size(), [&](int64_t i) { out[i] = element(in[i]); });
    }
  };
  // This has to be a compile-time branch: with kRealOnly the full dispatcher is discarded, so an
  // element function written for real types is not instantiated with complex ones.
  if constexpr (kRealOnly) {
    dispatch_real_or_throw(input->dtype, body);
  } else {
    dispatch_dtype_or_throw(input->dtype, body);
  }
}

}  // namespace

// Cannot use run_unary, because the output's type differs from the input's when the input is
// complex.
void cpu_abs_templates(Tensor* input, Tensor* output) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    const int64_t n = input->Size();
    // The magnitude of a complex number is real, so the output is written as the part type: an
    // input with two floats per element needs an output of plain floats.
    if constexpr (is_complex_scalar<T>::value) {
      using P = part_t<T>;
      P* out = data_of<P>(output);
      serial_elements(n, [&](int64_t i) { out[i] = magnitude(in[i]); });
    } else {
      T* out = data_of<T>(output);
      serial_elements(n, [&](int64_t i) { out[i] = abs_element(in[i]); });
    }
  });
}

void cpu_neg_templates_impl(Tensor* input, Tensor* output) {
  run_unary<Loop::kSerial>(input, output, [](auto x) { return neg_element(x); });
}

void cpu_sign_templates_impl(Tensor* input, Tensor* output) {
  run_unary<Loop::kSerial>(input, output, [](auto x) { return sign_element(x); });
}

// Float32 takes a separate path through exp_floats, which handles whole arrays; the other dtypes
// go element by element through run_unary.
void cpu_exp_templates_impl(Tensor* input, Tensor* output) {
  if (input->dtype == kFloat32) {
    const float* in = data_of<float>(input);
    float* out = data_of<float>(output);
    const int64_t n = input->Size();
    // A small input stays on the calling thread, where starting a team would cost more than the
    // work itself.
    if (n < kSerialElementLimit) {
      exp_floats(in, out, n);
      return;
    }
    // Chunks handed out as threads come free: on a busy machine a thread that
    // loses its core leaves its share to the others instead of holding up the
    // call (each element's bits do not depend on the split).
    constexpr int64_t kChunk = 16384;
    // Rounds up so that a partial chunk is counted: n = 40000 gives (40000 + 16383) / 16384 = 3
    // chunks.
    const int64_t chunks = (n + kChunk - 1) / kChunk;
#pragma omp parallel for schedule(dynamic) num_threads(engine_threads_for(n))
    for (int64_t c = 0; c < chunks; ++c) {
      const int64_t begin = c * kChunk;
      // The last chunk is cut to what remains, 40000 - 32768 = 7232 elements for n = 40000;
      // without the minimum it would run past both buffers. Chunks do not overlap, so threads
      // never write the same element.
      exp_floats(in + begin, out + begin, std::min(kChunk, n - begin));
    }
    return;
  }
  run_unary<Loop::kParallel>(input, output, [](auto x) { return apply_real_function(x, exp_function{}); });
}

void cpu_square_templates(Tensor* input, Tensor* output) {
  run_unary<Loop::kParallel>(input, output, [](auto x) { return square_element(x); });
}

// Ceil, floor and round ask for the real types only, so a complex input is refused by the
// dispatcher instead of being rounded part by part.
void cpu_ceil_templates(Tensor* input, Tensor* output) {
  run_unary<Loop::kParallel, true>(input, output, [](auto x) { return round_like_element<Rounding::kCeil>(x); });
}

void cpu_floor_templates(Tensor* input, Tensor* output) {
  run_unary<Loop::kParallel, true>(input, output, [](auto x) { return round_like_element<Rounding::kFloor>(x); });
}

void cpu_round_templates(Tensor* input, Tensor* output) {
  run_unary<Loop::kParallel, true>(input, output,
                                   [](auto x) { return round_like_element<Rounding::kNearestEven>(x); });
}

void cpu_clamp_templates(Tensor* input, Tensor* output, float min, float max) {
  dispatch_real_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The float limits are turned into bounds of type T once, before the loop, so each element is
    // compared in its own type.
    const ClampBounds<T> bounds = clamp_bounds<T>(min, max);
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    parallel_elements(input->Size(), [&](int64_t i) { out[i] = clamp_element(in[i], bounds); });
  });
}

// Dispatches on grad's dtype and reads x and the output as that same type, so all three must
// agree. Grad also sets the element count.
void cpu_clamp_grad_templates(Tensor* grad, Tensor* x, Tensor* output, float min, float max) {
  dispatch_real_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // Built by the same function as in cpu_clamp_templates, so the gradient judges x against the
    // same bounds that the forward pass clamped to.
    const ClampBounds<T> bounds = clamp_bounds<T>(min, max);
    const T* g = data_of<T>(grad);
    const T* xs = data_of<T>(x);
    T* out = data_of<T>(output);
    parallel_elements(grad->Size(), [&](int64_t i) { out[i] = clamp_grad_element(g[i], xs[i], bounds); });
  });
}

void cpu_inv_templates(Tensor* input, Tensor* output, float c) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The constant is converted to T up front and the division is done in T, so for an integer
    // tensor a fraction in c is lost before dividing.
    const T numerator = from_float<T>(c);
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    parallel_elements(input->Size(), [&](int64_t i) { out[i] = Arith<T>::div(numerator, in[i]); });
  });
}

void cpu_pow_templates(Tensor* input, Tensor* output, float exponent) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    // The exponent is passed on as a float and not converted to T first, unlike the numerator in
    // cpu_inv_templates. An exponent of 0.5 thus reaches the element function intact even for an
    // integer tensor.
    parallel_elements(input->Size(), [&](int64_t i) { out[i] = pow_scalar_element(in[i], exponent); });
  });
}
