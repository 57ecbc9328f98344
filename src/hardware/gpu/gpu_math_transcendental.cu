// GPU host functions of the transcendental functions (exponential, logarithm,
// square root, the trigonometric and hyperbolic functions and their inverses),
// the sigmoid and the arcsine and arccosine gradients.
#include "hardware/gpu/gpu_math.h"
#include "hardware/gpu/gpu_math_kernels.cuh"

using namespace kelto;
// Named one by one: a directive would put the element math overloads beside
// the C library's in the CUDA headers that nvcc appends.
using kelto::element::apply_real_function;
using kelto::element::sigmoid_element;
using kelto::element::asin_grad_element;
using kelto::element::acos_grad_element;
using kelto::element::exp_function;
using kelto::element::log_function;
using kelto::element::sqrt_function;
using kelto::element::sin_function;
using kelto::element::cos_function;
using kelto::element::tan_function;
using kelto::element::asin_function;
using kelto::element::acos_function;
using kelto::element::atan_function;
using kelto::element::sinh_function;
using kelto::element::cosh_function;
using kelto::element::tanh_function;
using namespace kelto::gpu;

namespace {

// f on one element of any of the ten types (integers and bool through double).
template <typename F>
struct RealFunctionOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T x) const {
    return apply_real_function(x, F{});
  }
};

template <typename F>
void function_on_lead_gpu(Tensor* in, Tensor* out) {
  cudaSetDevice(in->gpu_index);
  dispatch_dtype(in->dtype, [&](auto tag) { launch_unary<typename decltype(tag)::type>(in, out, RealFunctionOp<F>{}); });
}

struct SigmoidOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T x) const {
    return sigmoid_element(x);
  }
};

struct AsinGradOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T g, T x) const {
    return asin_grad_element(g, x);
  }
};

struct AcosGradOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T g, T x) const {
    return acos_grad_element(g, x);
  }
};

template <typename Op>
void gradient_on_lead_gpu(Tensor* G, Tensor* X, Tensor* R) {
  cudaSetDevice(G->gpu_index);
  dispatch_dtype(G->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    element_launch(G->Size(), binary_elementwise_kernel<T, Op>, elements_of<const T>(G), elements_of<const T>(X),
                   elements_of<T>(R), static_cast<long long>(G->Size()), Op{});
  });
}

}  // namespace

void gpu_exp_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<exp_function>(input, output); }
void gpu_log_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<log_function>(input, output); }
void gpu_sqrt_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<sqrt_function>(input, output); }
void gpu_sin_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<sin_function>(input, output); }
void gpu_cos_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<cos_function>(input, output); }
void gpu_tan_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<tan_function>(input, output); }
void gpu_asin_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<asin_function>(input, output); }
void gpu_acos_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<acos_function>(input, output); }
void gpu_atan_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<atan_function>(input, output); }
void gpu_sinh_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<sinh_function>(input, output); }
void gpu_cosh_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<cosh_function>(input, output); }
void gpu_tanh_templates(Tensor* input, Tensor* output) { function_on_lead_gpu<tanh_function>(input, output); }

// The sigmoid computes all ten element types, as the host does, by the
// guarded launch.
void gpu_sigmoid_forward_templates(Tensor* input, Tensor* output) {
  cudaSetDevice(input->gpu_index);
  dispatch_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    guarded_launch(input->Size(), unary_grid_stride_kernel<T, SigmoidOp>, elements_of<const T>(input),
                   elements_of<T>(output), static_cast<long long>(input->Size()), SigmoidOp{});
  });
}

void gpu_asin_grad(Tensor* G, Tensor* X, Tensor* R) { gradient_on_lead_gpu<AsinGradOp>(G, X, R); }
void gpu_acos_grad(Tensor* G, Tensor* X, Tensor* R) { gradient_on_lead_gpu<AcosGradOp>(G, X, R); }
