// GPU log-softmax along one axis and its gradient; one thread per slice.
#include <limits>
#include <stdexcept>

#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "tensor/tensor.h"

namespace {

template <typename T>
__global__ void gpu_log_softmax_templates_impl_kernel(T* input, T* output, long long E, long long S, int st,
                                                      long long stE, int last) {
  if (last < 0) return;
  const long long stride = static_cast<long long>(blockDim.x) * gridDim.x;
  for (long long s = kelto::gpu::thread_index(); s < S; s += stride) {
    const int si = static_cast<int>(s);
    const long long b = static_cast<long long>(si / st) * stE + (si % st);
    T m = std::numeric_limits<T>::lowest();
    for (long long t = 0; t < E; ++t) {
      const T x = input[b + t * st];
      if (x > m) m = x;
    }
    T z = 0;
    for (long long t = 0; t < E; ++t) z = z + kelto::element::exp(input[b + t * st] - m);
    // A line of -inf alone sums no exponential: NaN log-probabilities, as the host's.
    const T L = z == T(0) ? std::numeric_limits<T>::quiet_NaN() : kelto::element::log(z);
    for (long long t = 0; t < E; ++t) output[b + t * st] = input[b + t * st] - m - L;
  }
}

template <typename T>
__global__ void gpu_log_softmax_grad_templates_impl_kernel(T* out_grad, T* out, T* in_grad, long long E, long long S,
                                                           int st, long long stE, int last) {
  if (last < 0) return;
  const long long stride = static_cast<long long>(blockDim.x) * gridDim.x;
  for (long long s = kelto::gpu::thread_index(); s < S; s += stride) {
    const int si = static_cast<int>(s);
    const long long b = static_cast<long long>(si / st) * stE + (si % st);
    T g = 0;
    for (long long t = 0; t < E; ++t) g = g + out_grad[b + t * st];
    for (long long t = 0; t < E; ++t)
      in_grad[b + t * st] = out_grad[b + t * st] - kelto::element::exp(out[b + t * st]) * g;
  }
}

struct SliceGeometry {
  long long E, S;
  int st;
  long long stE;
  int last;
};

SliceGeometry slices_of(Tensor* t, int axis) {
  const long long E = t->shape[axis];
  const int st = t->strides[axis];
  return {E, E == 0 ? 0 : t->numel / E, st, st * E, static_cast<int>(st * (E - 1))};
}

template <typename T, typename Kernel, typename... Args>
void launch_over_slices(Kernel kernel, const SliceGeometry& g, Args... args) {
  kelto::gpu::launch_blocks_of(kernel, g.S, args..., g.E, g.S, g.st, g.stE, g.last);
}

}  // namespace

void gpu_log_softmax_templates(Tensor* in, int axis, Tensor* out) {
  const SliceGeometry g = slices_of(in, axis);
  cudaSetDevice(in->gpu_index);
  if (in->dtype == kelto::kFloat32) {
    launch_over_slices<float>(gpu_log_softmax_templates_impl_kernel<float>, g, static_cast<float*>(in->getRawData()),
                              static_cast<float*>(out->getRawData()));
  } else if (in->dtype == kelto::kFloat64) {
    launch_over_slices<double>(gpu_log_softmax_templates_impl_kernel<double>, g, static_cast<double*>(in->getRawData()),
                               static_cast<double*>(out->getRawData()));
  } else {
    throw std::invalid_argument("Invalid data type");
  }
}

void gpu_log_softmax_grad_templates(Tensor* out_grad, int axis, Tensor* out, Tensor* result) {
  const SliceGeometry g = slices_of(out, axis);
  cudaSetDevice(out_grad->gpu_index);
  if (out_grad->dtype == kelto::kFloat32) {
    launch_over_slices<float>(gpu_log_softmax_grad_templates_impl_kernel<float>, g,
                              static_cast<float*>(out_grad->getRawData()), static_cast<float*>(out->getRawData()),
                              static_cast<float*>(result->getRawData()));
  } else if (out_grad->dtype == kelto::kFloat64) {
    launch_over_slices<double>(gpu_log_softmax_grad_templates_impl_kernel<double>, g,
                               static_cast<double*>(out_grad->getRawData()), static_cast<double*>(out->getRawData()),
                               static_cast<double*>(result->getRawData()));
  }
}
