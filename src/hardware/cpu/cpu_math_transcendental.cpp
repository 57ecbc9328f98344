// Host kernels of the transcendental functions (logarithm, sigmoid, the
// trigonometric and hyperbolic functions and their inverses, square root) and
// of the arcsine and arccosine gradients.
#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/elementwise/element_ops.h"
#include "tensor/tensor.h"

using namespace kelto;
using namespace kelto::cpu;
using namespace kelto::element;

namespace {

// Runs f on every element: float32 in single precision, float64 in double,
// complex through the complex function, bool and integers through
// double. Complex inputs run serially when `complex_serial` is set.
template <typename F>
void run_function(Tensor* input, Tensor* output, const F& f, bool complex_serial = false) {
  // The dtype is resolved once per call, outside the loop, and each typed body then runs without
  // further checks.
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    // The result is stored back as T, so an integer tensor cannot keep a fraction: the square root
    // of 2 is written as a whole number. The lambda touches only index i, which lets either loop
    // below run it.
    auto element = [&](int64_t i) { out[i] = apply_real_function(in[i], f); };
    // Both branches compile for every T and the flag is tested at run time. Real inputs run in
    // parallel whatever the flag says.
    if (is_complex_scalar<T>::value && complex_serial) {
      serial_elements(input->Size(), element);
    } else {
      parallel_elements(input->Size(), element);
    }
  });
}

}  // namespace

void cpu_log_templates(Tensor* input, Tensor* output) { run_function(input, output, log_function{}); }
void cpu_sin_templates(Tensor* input, Tensor* output) { run_function(input, output, sin_function{}); }
// The one caller that sets complex_serial; its real inputs still run in parallel, as for the other
// functions here.
void cpu_asin_templates(Tensor* input, Tensor* output) {
  run_function(input, output, asin_function{}, /*complex_serial=*/true);
}
void cpu_sinh_templates(Tensor* input, Tensor* output) { run_function(input, output, sinh_function{}); }
void cpu_cos_templates(Tensor* input, Tensor* output) { run_function(input, output, cos_function{}); }
void cpu_cosh_templates(Tensor* input, Tensor* output) { run_function(input, output, cosh_function{}); }
void cpu_acos_templates(Tensor* input, Tensor* output) { run_function(input, output, acos_function{}); }
void cpu_tan_templates(Tensor* input, Tensor* output) { run_function(input, output, tan_function{}); }
void cpu_atan_templates(Tensor* input, Tensor* output) { run_function(input, output, atan_function{}); }
void cpu_tanh_templates(Tensor* input, Tensor* output) { run_function(input, output, tanh_function{}); }
void cpu_sqrt_templates(Tensor* input, Tensor* output) { run_function(input, output, sqrt_function{}); }

// Does its own dispatch because sigmoid_element is called directly on T, while run_function would
// pass a function object through apply_real_function.
void cpu_sigmoid_forward_templates(Tensor* input, Tensor* output) {
  dispatch_dtype_or_throw(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    parallel_elements(input->Size(), [&](int64_t i) { out[i] = sigmoid_element(in[i]); });
  });
}

// The dtype and the element count both come from grad. Input and output are read as that same
// type, so they must share grad's dtype and hold at least grad->Size() elements; nothing here
// checks it.
void cpu_asin_grad_impl(Tensor* grad, Tensor* input, Tensor* output) {
  // Unlike the forward functions, the gradients use the dispatch that does not throw, so a dtype
  // code without an element type leaves the output unwritten.
  dispatch_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(grad);
    const T* x = data_of<T>(input);
    T* out = data_of<T>(output);
    parallel_elements(grad->Size(), [&](int64_t i) { out[i] = asin_grad_element(g[i], x[i]); });
  });
}

// Has the same requirements on dtypes and sizes as the arcsine gradient, but picks its loop by
// element type.
void cpu_acos_grad_impl(Tensor* grad, Tensor* input, Tensor* output) {
  dispatch_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(grad);
    const T* x = data_of<T>(input);
    T* out = data_of<T>(output);
    auto element = [&](int64_t i) { out[i] = acos_grad_element(g[i], x[i]); };
    // Here complex elements run in parallel and real ones serially, the reverse of what
    // complex_serial does in run_function. Each element depends only on its own g and x, so the
    // choice affects speed and not which values are combined.
    if constexpr (is_complex_scalar<T>::value) {
      parallel_elements(grad->Size(), element);
    } else {
      serial_elements(grad->Size(), element);
    }
  });
}
