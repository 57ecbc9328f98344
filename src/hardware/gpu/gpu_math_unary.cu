// GPU host functions of the arithmetic unary operations: rounding, sign,
// absolute value, negation, square, clamp and its gradient, c / x and the
// power by a scalar exponent. Each selects its GPU, picks the element type and
// queues one kernel on the default stream.
#include <stdexcept>

#include "tensor/dtypes.h"
#include "hardware/gpu/gpu_math.h"
#include "hardware/gpu/gpu_math_kernels.cuh"

using namespace kelto;
// Named one by one: a directive would put the element math overloads beside
// the C library's in the CUDA headers that nvcc appends.
using kelto::element::Rounding;
using kelto::element::ClampBounds;
using kelto::element::clamp_bounds;
using kelto::element::clamp_element;
using kelto::element::clamp_grad_element;
using kelto::element::Arith;
using kelto::element::from_float;
using kelto::element::pow_scalar_element;
using kelto::element::abs_element;
using kelto::element::magnitude;
using kelto::element::neg_element;
using kelto::element::sign_element;
using kelto::element::square_element;
using kelto::element::round_like_element;
using namespace kelto::gpu;

namespace {

struct AbsOp {
  template <typename T>
  KELTO_HOST_DEVICE auto operator()(T x) const {
    if constexpr (is_complex_scalar<T>::value) {
      return magnitude(x);
    } else {
      return abs_element(x);
    }
  }
};

struct NegOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T x) const {
    return neg_element(x);
  }
};

struct SignOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T x) const {
    return sign_element(x);
  }
};

struct SquareOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T x) const {
    return square_element(x);
  }
};

template <Rounding kMode>
struct RoundOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T x) const {
    return round_like_element<kMode>(x);
  }
};

template <typename T>
struct ClampOp {
  ClampBounds<T> bounds;
  KELTO_HOST_DEVICE T operator()(T x) const { return clamp_element(x, bounds); }
};

template <typename T>
struct ClampGradOp {
  ClampBounds<T> bounds;
  KELTO_HOST_DEVICE T operator()(T g, T clamped) const { return clamp_grad_element(g, clamped, bounds); }
};

struct PowScalarOp {
  float exponent;
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T x) const {
    return pow_scalar_element(x, exponent);
  }
};

// The ten element types; a code outside 0..9 launches nothing.
template <typename Op>
void unary_on_lead_gpu(Tensor* in, Tensor* out, Op op) {
  cudaSetDevice(in->gpu_index);
  dispatch_dtype(in->dtype, [&](auto tag) { launch_unary<typename decltype(tag)::type>(in, out, op); });
}

// The eight real types; complex and unknown codes are refused as on the host.
template <Rounding kMode>
void round_on_lead_gpu(Tensor* in, Tensor* out) {
  cudaSetDevice(in->gpu_index);
  dispatch_real_or_throw(in->dtype,
                               [&](auto tag) { launch_unary<typename decltype(tag)::type>(in, out, RoundOp<kMode>{}); });
}

}  // namespace

void gpu_floor_templates(Tensor* input, Tensor* output) { round_on_lead_gpu<Rounding::kFloor>(input, output); }
void gpu_ceil_templates(Tensor* input, Tensor* output) { round_on_lead_gpu<Rounding::kCeil>(input, output); }
void gpu_round_templates(Tensor* input, Tensor* output) { round_on_lead_gpu<Rounding::kNearestEven>(input, output); }
void gpu_sign_templates(Tensor* input, Tensor* output) { unary_on_lead_gpu(input, output, SignOp{}); }
void gpu_neg_templates(Tensor* input, Tensor* output) { unary_on_lead_gpu(input, output, NegOp{}); }
void gpu_square_templates(Tensor* input, Tensor* output) { unary_on_lead_gpu(input, output, SquareOp{}); }

void gpu_abs_templates(Tensor* input, Tensor* output) {
  cudaSetDevice(input->gpu_index);
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    using Out = decltype(AbsOp{}(T{}));  // complex magnitudes are real
    element_launch(input->Size(), unary_elementwise_kernel<T, Out, AbsOp>, elements_of<const T>(input),
                   elements_of<Out>(output), static_cast<long long>(input->Size()), AbsOp{});
  });
}

void gpu_pow_templates(Tensor* input, Tensor* output, float exponent) {
  unary_on_lead_gpu(input, output, PowScalarOp{exponent});
}

// Clamp runs on the output's GPU; the real types only, complex refused as on
// the host.
void gpu_clamp_templates(Tensor* in, Tensor* out, float min, float max) {
  cudaSetDevice(out->gpu_index);
  dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    guarded_launch(in->Size(), unary_grid_stride_kernel<T, ClampOp<T>>, elements_of<const T>(in), elements_of<T>(out),
                   static_cast<long long>(in->Size()), ClampOp<T>{clamp_bounds<T>(min, max)});
  });
}

// The gradient runs on the result's GPU; a complex gradient writes nothing, as
// on the host.
void gpu_clamp_grad_templates(Tensor* grad_out, Tensor* x, Tensor* grad_in, float min, float max) {
  cudaSetDevice(grad_in->gpu_index);
  dispatch_real_dtype(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    guarded_launch(grad_out->Size(), binary_grid_stride_kernel<T, ClampGradOp<T>>, elements_of<const T>(grad_out),
                   elements_of<const T>(x), elements_of<T>(grad_in), static_cast<long long>(grad_out->Size()),
                   ClampGradOp<T>{clamp_bounds<T>(min, max)});
  });
}
