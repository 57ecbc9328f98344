#include "tensor/nn/tensor_activations.h"

#include <sys/time.h>

#include <string>
#include <type_traits>

#include "hardware/cpu/nn/cpu_activations.h"
#include "hardware/cpu/nn/cpu_bn.h"
#include "hardware/gpu/gpu_unavailable.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "hardware/gpu/nn/gpu_nn_elementwise.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/convert.h"
#include "utils/error.h"

int64_t prof_permute_batch_last_calls = 0;
int64_t prof_permute_batch_last_time = 0;
int64_t prof_permute_batch_first_calls = 0;
int64_t prof_permute_batch_first_time = 0;

// Device check, then shape check, each with the calling front end's location.
#define KELTO_NN_CHECK_PAIR(a, b, location)                                                 \
  do {                                                                                      \
    if (!kelto::sameDevice(a, b)) kelto::ErrorMsg("Tensors in different devices", location); \
    if (!kelto::sameShape(a, b)) kelto::ErrorMsg("Incompatible dims", location);             \
  } while (0)

#define KELTO_NN_CHECK_TRIPLE(a, b, c, location)                                            \
  do {                                                                                      \
    if (!kelto::sameDevice(a, b)) kelto::ErrorMsg("Tensors in different devices", location); \
    if (!kelto::sameDevice(a, c)) kelto::ErrorMsg("Tensors in different devices", location); \
    if (!kelto::sameShape(a, b)) kelto::ErrorMsg("Incompatible dims", location);             \
    if (!kelto::sameShape(a, c)) kelto::ErrorMsg("Incompatible dims", location);             \
  } while (0)

// Host kernel for host tensors, GPU function for GPU tensors, nothing else.
#define KELTO_NN_ROUTE(first, host_call, gpu_call) \
  do {                                             \
    if ((first)->isCPU()) {                        \
      host_call;                                   \
    } else if ((first)->isGPU()) {                 \
      gpu_call;                                    \
    }                                              \
  } while (0)

namespace {

void check_axis(Tensor* t, int axis, const char* location) {
  if (axis < 0 || axis >= t->ndim)
    kelto::ErrorMsg("Softmax axis " + std::to_string(axis) + " is out of range for a tensor of rank " +
                        std::to_string(t->ndim),
                    location);
}

// ---- the tanh gradient from tensor arithmetic
// Until the arithmetic area's Tensor operations (pow, in-place subtraction and
// product, conjugation) are on main, its steps run here on host tensors with
// the same conversion rules.

enum class Kind { kBool, kInteger, kFloating, kComplex };

Kind kind_of(int64_t dtype) {
  if (dtype == kelto::kBool) return Kind::kBool;
  if (dtype <= kelto::kInt64) return Kind::kInteger;
  if (dtype <= kelto::kFloat64) return Kind::kFloating;
  return Kind::kComplex;
}

// The in-place operations refuse an operand whose promoted type this tensor
// cannot hold.
void check_castable(Tensor* self, Tensor* other, const char* operation) {
  if (kind_of(other->dtype) > kind_of(self->dtype))
    kelto::ErrorMsg("Not supported data type casting.", operation);
}

template <typename T>
T multiply(T a, T b) {
  if constexpr (kelto::is_complex_scalar<T>::value) {
    return T(a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real);
  } else {
    return static_cast<T>(a * b);
  }
}

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

void tanh_backward_host(Tensor* grad_output, Tensor* output, Tensor* grad_input) {
  Tensor squared(output->shape, output);
  kelto::dispatch_dtype_or_throw(output->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* y = data_of<T>(output);
    T* s = data_of<T>(&squared);
    for (int64_t i = 0; i < output->numel; ++i) s[i] = multiply(y[i], y[i]);
  });
  grad_input->fill_with_dtypes_(1);
  if (grad_input->isBoolType() && squared.isBoolType())
    kelto::ErrorMsg("Subtraction, the `-` operator, with two bool tensors is not supported. ");
  if (grad_input->isBoolType() || squared.isBoolType())
    kelto::ErrorMsg("Subtraction, the `-` operator, with a bool tensor is not supported. ");
  check_castable(grad_input, &squared, "sub_tensor_inplace_templates");
  Tensor* squared_as = squared.toDtype(grad_input->dtype, false);
  kelto::dispatch_dtype_or_throw(grad_input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* d = data_of<T>(grad_input);
    const T* s = data_of<T>(squared_as);
    for (int64_t i = 0; i < grad_input->numel; ++i) {
      if constexpr (kelto::is_complex_scalar<T>::value) {
        d[i] = T(d[i].real - s[i].real, -(d[i].imag - s[i].imag));  // 1 - y^2, conjugated
      } else {
        d[i] = static_cast<T>(d[i] - s[i]);
      }
    }
  });
  if (squared_as != &squared) delete squared_as;
  check_castable(grad_input, grad_output, "mult_tensor_inplace_templates");
  Tensor* g_as = grad_output->toDtype(grad_input->dtype, false);
  kelto::dispatch_dtype_or_throw(grad_input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* d = data_of<T>(grad_input);
    const T* g = data_of<T>(g_as);
    for (int64_t i = 0; i < grad_input->numel; ++i) d[i] = multiply(d[i], g[i]);
  });
  if (g_as != grad_output) delete g_as;
}

int64_t now_us() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// The permute kernels read four extents of one tensor and copy its element
// count: refuse what would make them read or write outside either tensor.
void check_permute(Tensor* src, Tensor* dst, Tensor* shaped, const char* name) {
  if (!kelto::sameDevice(src, dst) || shaped->ndim != 4 || src->numel != dst->numel || src->dtype != dst->dtype)
    kelto::ErrorMsg(std::string(name) +
                    " needs two tensors of one device and dtype with equal element counts, the batch-first one 4-D");
}

}  // namespace

namespace tensorNN {

void ReLu_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_relu_forward_templates(input, output), gpu_relu_forward_templates(input, output));
}

void LeakyReLu_forward_templates(Tensor* input, Tensor* output, float slope) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_leaky_relu_forward_templates(input, output, slope),
                 gpu_leaky_relu_forward_templates(input, output, slope));
}

void ELu_forward_templates(Tensor* input, Tensor* output, float alpha) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_elu_forward_templates(input, output, alpha), gpu_elu_forward_templates(input, output, alpha));
}

void Softplus_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_softplus_forward_templates(input, output), gpu_softplus_forward_templates(input, output));
}

void Softsign_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, "Tensor::Softsign");
  KELTO_NN_ROUTE(input, cpu_softsign_forward_templates(input, output), gpu_softsign_forward_templates(input, output));
}

void Sigmoid_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, nn_sigmoid_forward_host(input, output), gpu_sigmoid_forward_templates(input, output));
}

void HardSigmoid_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_hard_sigmoid_forward_templates(input, output),
                 gpu_hard_sigmoid_forward_templates(input, output));
}

void Tanh_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, nn_tanh_forward_host(input, output), gpu_tanh_templates(input, output));
}

void Softmax_forward_templates(Tensor* input, Tensor* output, int axis) {
  KELTO_NN_CHECK_PAIR(input, output, "Softmax");
  check_axis(input, axis, "Softmax");
  KELTO_NN_ROUTE(input, cpu_full_softmax_forward_templates(input, output, axis),
                 gpu_full_softmax_forward_templates(input, output, axis, true));
}

void ReLu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_relu_backward_templates(grad_output, input, grad_input),
                 gpu_relu_backward_templates(grad_output, input, grad_input));
}

void LeakyReLu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input, float slope) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_leaky_relu_backward_templates(grad_output, input, grad_input, slope),
                 gpu_leaky_relu_backward_templates(grad_output, input, grad_input, slope));
}

void ELu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input, float alpha) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, "Tensor::D_ELu");
  KELTO_NN_ROUTE(grad_output, cpu_elu_backward_templates(grad_output, input, grad_input, alpha),
                 gpu_elu_backward_templates(grad_output, input, grad_input, alpha));
}

void Softplus_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_softplus_backward_templates(grad_output, input, grad_input),
                 gpu_softplus_backward_templates(grad_output, input, grad_input));
}

void Softsign_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_softsign_backward_templates(grad_output, input, grad_input),
                 gpu_softsign_backward_templates(grad_output, input, grad_input));
}

void Sigmoid_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, output, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_sigmoid_backward_templates(grad_output, output, grad_input),
                 gpu_sigmoid_backward_templates(grad_output, output, grad_input));
}

void HardSigmoid_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_hard_sigmoid_backward_templates(grad_output, input, grad_input),
                 gpu_hard_sigmoid_backward_templates(grad_output, input, grad_input));
}

void Tanh_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, output, grad_input, KELTO_HERE);
  if (!grad_input->isCPU()) gpu_unavailable("Tanh_backward_templates");
  tanh_backward_host(grad_output, output, grad_input);
}

void Softmax_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input, int axis) {
  KELTO_NN_CHECK_TRIPLE(grad_output, output, grad_input, "Tensor::D_Softmax");
  check_axis(grad_output, axis, "Tensor::D_Softmax");
  KELTO_NN_ROUTE(grad_output, cpu_full_softmax_backward_templates(grad_output, output, grad_input, axis),
                 gpu_full_softmax_backward_templates(grad_output, output, grad_input, axis));
}

void permute_batch_last(Tensor* src, Tensor* dst) {
  const int64_t start = now_us();
  check_permute(src, dst, src, "permute_batch_last");
  KELTO_NN_ROUTE(src, cpu_permute_batch_last_templates(src, dst), gpu_permute_batch_last_templates(src, dst));
  prof_permute_batch_last_time += now_us() - start;
  prof_permute_batch_last_calls += 1;
}

void permute_batch_first(Tensor* src, Tensor* dst) {
  const int64_t start = now_us();
  check_permute(src, dst, dst, "permute_batch_first");
  KELTO_NN_ROUTE(src, cpu_permute_batch_first_templates(src, dst), gpu_permute_batch_first_templates(src, dst));
  prof_permute_batch_first_time += now_us() - start;
  prof_permute_batch_first_calls += 1;
}

}  // namespace tensorNN
