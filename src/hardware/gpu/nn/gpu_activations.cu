// GPU activations and their gradients (one thread per element), the softmax
// along an axis (one thread per line) and the batch-axis layout copies. The
// element formulas are the host kernels' (nn_element_functions.h), and the
// backward kernels write the gradient as the host does, so a -0 from upstream
// stays -0.
#include <limits>

#include "hardware/elementwise/nn_element_functions.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

// The element math of the argument's precision, kept out of the global scope.
namespace el = kelto::element;

using kelto::gpu::thread_index;

#define KELTO_ELEMENT_KERNEL(name, params, body) \
  template <typename T>                          \
  __global__ void name params {                  \
    const uint64_t i = thread_index();           \
    if (static_cast<int64_t>(i) >= n) return;    \
    body;                                        \
  }

KELTO_ELEMENT_KERNEL(gpu_relu_kernel, (T * in, T* out, int64_t n), out[i] = el::relu(in[i]))
KELTO_ELEMENT_KERNEL(gpu_relu_backward_kernel, (T * g, T* x, T* gi, int64_t n), gi[i] = el::relu_gradient(g[i], x[i]))
KELTO_ELEMENT_KERNEL(gpu_leaky_relu_forward_kernel, (T * in, T* out, float s, int64_t n),
                     out[i] = el::leaky_relu(in[i], static_cast<T>(s)))
KELTO_ELEMENT_KERNEL(gpu_leaky_relu_backward_kernel, (T * g, T* x, T* gi, float s, int64_t n),
                     gi[i] = el::leaky_relu_gradient(g[i], x[i], static_cast<T>(s)))
KELTO_ELEMENT_KERNEL(gpu_elu_forward_impl, (T * in, T* out, float a, int64_t n),
                     out[i] = el::elu(in[i], static_cast<T>(a)))
KELTO_ELEMENT_KERNEL(gpu_elu_backward_kernel, (T * g, T* x, T* gi, float a, int64_t n),
                     gi[i] = el::elu_gradient(g[i], x[i], static_cast<T>(a)))
KELTO_ELEMENT_KERNEL(gpu_softplus_forward_kernel, (T * in, T* out, int64_t n), out[i] = el::softplus(in[i]))
KELTO_ELEMENT_KERNEL(gpu_softplus_backward_kernel, (T * g, T* x, T* gi, int64_t n),
                     gi[i] = el::softplus_gradient(g[i], x[i]))
KELTO_ELEMENT_KERNEL(gpu_softsign_forward_kernel, (T * in, T* out, int64_t n), out[i] = el::softsign(in[i]))
KELTO_ELEMENT_KERNEL(gpu_softsign_backward_kernel, (T * g, T* x, T* gi, int64_t n),
                     gi[i] = el::softsign_gradient(g[i], x[i]))
KELTO_ELEMENT_KERNEL(gpu_hard_sigmoid_forward_kernel, (T * in, T* out, int64_t n), out[i] = el::hard_sigmoid(in[i]))
KELTO_ELEMENT_KERNEL(gpu_hard_sigmoid_backward_kernel, (T * g, T* x, T* gi, int64_t n),
                     gi[i] = el::hard_sigmoid_gradient(g[i], x[i]))
KELTO_ELEMENT_KERNEL(gpu_sigmoid_backward_kernel, (T * g, T* y, T* gi, int64_t n),
                     gi[i] = el::sigmoid_gradient(g[i], y[i]))

#undef KELTO_ELEMENT_KERNEL

// Launches the float32 or float64 instance (every element type's where
// `kEveryType`, as the host's sigmoid backward) with CUDA_GET_BLOCKS of the
// first tensor's element count; other dtypes do nothing.
template <bool kEveryType = false, typename Launch>
void on_activation_dtype(Tensor* first, Launch launch) {
  cudaSetDevice(first->gpu_index);
  kelto::dispatch_dtype(first->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (kEveryType || std::is_floating_point_v<T>) {
      launch(tag, first->numel);
    }
  });
}

template <typename T>
T* data(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

template <typename T>
__global__ void gpu_full_softmax_forward_kernel(T* in, T* out, bool subtract_max, int64_t slices, int64_t stride,
                                                int64_t span, int64_t last) {
  const uint64_t t = thread_index();
  if (static_cast<int64_t>(t) >= slices || last < 0) return;
  const int64_t base = (static_cast<int64_t>(t) / stride) * span + static_cast<int64_t>(t) % stride;
  const int64_t n = span / stride;
  const T m = subtract_max ? el::line_max(in, base, stride, n) : std::numeric_limits<T>::lowest();
  el::softmax_line(in, out, base, stride, n, m);
}

template <typename T>
__global__ void gpu_full_softmax_backward_kernel(T* g, T* y, T* gi, int64_t slices, int64_t stride, int64_t span,
                                                 int64_t last) {
  const uint64_t t = thread_index();
  if (static_cast<int64_t>(t) >= slices || last < 0) return;
  const int64_t base = (static_cast<int64_t>(t) / stride) * span + static_cast<int64_t>(t) % stride;
  const int64_t n = span / stride;
  el::softmax_line_gradient(g, y, gi, base, stride, n);
}

struct Lines {
  int64_t slices, stride, span, last;
};

Lines lines_of(Tensor* t, int axis) {
  const int64_t L = t->shape[axis];
  const int64_t stride = t->strides[axis];
  return {L == 0 ? 0 : t->numel / L, stride, L * stride, L * stride - stride};
}

template <typename T>
__global__ void gpu_permute_batch_last_templates_kernel(T* in, T* out, int64_t d0, int64_t d1, int64_t d2, int64_t d3,
                                                        int64_t n) {
  const int64_t i = thread_index();
  if (i >= n) return;
  const int64_t D = d1 * d2 * d3;
  out[(i % D) * d0 + i / D] = in[i];
}

template <typename T>
__global__ void gpu_permute_batch_first_templates_kernel(T* in, T* out, int64_t d0, int64_t d1, int64_t d2, int64_t d3,
                                                         int64_t n) {
  const int64_t i = thread_index();
  if (i >= n) return;
  const int64_t D = d1 * d2 * d3;
  out[i] = in[(i % D) * d0 + i / D];
}

template <template <typename> class Kernel>
void permute(Tensor* in, Tensor* out, Tensor* shaped) {
  cudaSetDevice(in->gpu_index);
  const int64_t n = shaped->numel;
  const auto& s = shaped->shape;
  if (in->dtype == kelto::kFloat32) {
    kelto::gpu::launch_fitted(Kernel<float>::get(), n, data<float>(in), data<float>(out), s[0], s[1], s[2], s[3], n);
  } else {
    kelto::gpu::launch_fitted(Kernel<double>::get(), n, data<double>(in), data<double>(out), s[0], s[1], s[2], s[3], n);
  }
}

template <typename T>
struct BatchLast {
  static auto get() { return gpu_permute_batch_last_templates_kernel<T>; }
};
template <typename T>
struct BatchFirst {
  static auto get() { return gpu_permute_batch_first_templates_kernel<T>; }
};

}  // namespace

#define KELTO_FORWARD(fn, kernel)                                               \
  void fn(Tensor* in, Tensor* out) {                                            \
    on_activation_dtype(in, [&](auto tag, int64_t n) {                          \
      using T = typename decltype(tag)::type;                                   \
      kelto::gpu::launch_blocks_of(kernel<T>, n, data<T>(in), data<T>(out), n); \
    });                                                                         \
  }
#define KELTO_BACKWARD(fn, kernel)                                                        \
  void fn(Tensor* g, Tensor* x, Tensor* gi) {                                             \
    on_activation_dtype(g, [&](auto tag, int64_t n) {                                     \
      using T = typename decltype(tag)::type;                                             \
      kelto::gpu::launch_blocks_of(kernel<T>, n, data<T>(g), data<T>(x), data<T>(gi), n); \
    });                                                                                   \
  }

KELTO_FORWARD(gpu_relu_forward_templates, gpu_relu_kernel)
KELTO_FORWARD(gpu_softplus_forward_templates, gpu_softplus_forward_kernel)
KELTO_FORWARD(gpu_softsign_forward_templates, gpu_softsign_forward_kernel)
KELTO_FORWARD(gpu_hard_sigmoid_forward_templates, gpu_hard_sigmoid_forward_kernel)
KELTO_BACKWARD(gpu_relu_backward_templates, gpu_relu_backward_kernel)
KELTO_BACKWARD(gpu_softplus_backward_templates, gpu_softplus_backward_kernel)
KELTO_BACKWARD(gpu_softsign_backward_templates, gpu_softsign_backward_kernel)
KELTO_BACKWARD(gpu_hard_sigmoid_backward_templates, gpu_hard_sigmoid_backward_kernel)

#undef KELTO_FORWARD
#undef KELTO_BACKWARD

void gpu_leaky_relu_forward_templates(Tensor* in, Tensor* out, float slope) {
  on_activation_dtype(in, [&](auto tag, int64_t n) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_blocks_of(gpu_leaky_relu_forward_kernel<T>, n, data<T>(in), data<T>(out), slope, n);
  });
}

void gpu_leaky_relu_backward_templates(Tensor* g, Tensor* x, Tensor* gi, float slope) {
  on_activation_dtype(g, [&](auto tag, int64_t n) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_blocks_of(gpu_leaky_relu_backward_kernel<T>, n, data<T>(g), data<T>(x), data<T>(gi), slope, n);
  });
}

void gpu_elu_forward_templates(Tensor* in, Tensor* out, float alpha) {
  on_activation_dtype(in, [&](auto tag, int64_t n) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_blocks_of(gpu_elu_forward_impl<T>, n, data<T>(in), data<T>(out), alpha, n);
  });
}

void gpu_elu_backward_templates(Tensor* g, Tensor* x, Tensor* gi, float alpha) {
  on_activation_dtype(g, [&](auto tag, int64_t n) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_blocks_of(gpu_elu_backward_kernel<T>, n, data<T>(g), data<T>(x), data<T>(gi), alpha, n);
  });
}

void gpu_sigmoid_backward_templates(Tensor* g, Tensor* y, Tensor* gi) {
  on_activation_dtype<true>(g, [&](auto tag, int64_t n) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_blocks_of(gpu_sigmoid_backward_kernel<T>, n, data<T>(g), data<T>(y), data<T>(gi), n);
  });
}

namespace {

// Runs f(type_tag<T>{}, lines, grid) for float32 and float64 (one thread per
// line along `axis`); other dtypes and tensors without lines do nothing.
template <typename F>
void on_softmax_lines(Tensor* first, int axis, F&& f) {
  cudaSetDevice(first->gpu_index);
  const Lines l = lines_of(first, axis);
  const dim3 grid(static_cast<unsigned>((l.slices + 1023) / 1024));
  if (grid.x == 0) return;
  if (first->dtype == kelto::kFloat64) {
    f(kelto::type_tag<double>{}, l, grid);
  } else if (first->dtype == kelto::kFloat32) {
    f(kelto::type_tag<float>{}, l, grid);
  }
}

}  // namespace

void gpu_full_softmax_forward_templates(Tensor* in, Tensor* out, int axis, bool flag) {
  on_softmax_lines(in, axis, [&](auto tag, const Lines& l, dim3 grid) {
    using T = typename decltype(tag)::type;
    kelto::gpu::gpu_launch(gpu_full_softmax_forward_kernel<T>, grid, dim3(1024), data<T>(in), data<T>(out), flag,
                           l.slices, l.stride, l.span, l.last);
  });
}

void gpu_full_softmax_backward_templates(Tensor* g, Tensor* y, Tensor* gi, int axis) {
  on_softmax_lines(g, axis, [&](auto tag, const Lines& l, dim3 grid) {
    using T = typename decltype(tag)::type;
    kelto::gpu::gpu_launch(gpu_full_softmax_backward_kernel<T>, grid, dim3(1024), data<T>(g), data<T>(y), data<T>(gi),
                           l.slices, l.stride, l.span, l.last);
  });
}

void gpu_permute_batch_last_templates(Tensor* src, Tensor* dst) { permute<BatchLast>(src, dst, src); }
void gpu_permute_batch_first_templates(Tensor* src, Tensor* dst) { permute<BatchFirst>(src, dst, dst); }
