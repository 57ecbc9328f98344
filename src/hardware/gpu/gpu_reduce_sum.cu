// GPU sums and means along the axes of a reduction descriptor (strided, in
// the host's blocked order), the whole-tensor sum, and the gradient of a
// whole-tensor mean.
#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_lines.cuh"
#include "hardware/gpu/gpu_reduce_map.h"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using kelto::gpu::thread_index;

// Complex division by (c, 0) with both operands scaled by 1 / |c| first.
template <typename P>
__device__ complex_scalar::complex<P> scaled_divide(complex_scalar::complex<P> x, complex_scalar::complex<P> y) {
  const P s = P(1) / (kelto::element::fabs(y.real) + kelto::element::fabs(y.imag));
  const P a = x.real * s, b = x.imag * s, c = y.real * s, d = y.imag * s;
  const P t = P(1) / (c * c + d * d);
  return complex_scalar::complex<P>((a * c + b * d) * t, (b * c - a * d) * t);
}

template <typename T>
__global__ void gpu_mean_all_grad_impl_kernel(T* grad, T* out, int64_t n) {
  const uint32_t i = thread_index();
  if (i >= n) return;
  if constexpr (kelto::is_complex_scalar<T>::value) {
    using P = decltype(T{}.real);
    out[i] = scaled_divide(grad[0], T(static_cast<P>(n), P(0)));
  } else {
    out[i] = grad[0] / static_cast<T>(n);
  }
}

// Every sum of n elements becomes its mean.
template <typename T>
__global__ void gpu_divide_sums_kernel(T* out, int64_t count, int64_t n) {
  const int64_t g = thread_index();
  if (g >= count) return;
  out[g] = kelto::gpu::divide_by_count(out[g], n);
}

// Runs the strided steps of the reduction, the last into dst, the others into
// scratch lines.
template <typename T>
void strided_sum(const T* src, T* dst, const std::vector<ReduceLines>& steps, Tensor* in) {
  std::unique_ptr<kelto::gpu::PoolScratch> scratch[2];
  const T* from = src;
  for (size_t s = 0; s < steps.size(); ++s) {
    T* to = dst;
    if (s + 1 < steps.size()) {
      scratch[s % 2].reset(new kelto::gpu::PoolScratch(in->device, steps[s].count(), in->dtype));
      to = scratch[s % 2]->as<T>();
    }
    kelto::gpu::line_sums<T>(steps[s], kelto::gpu::ValueTerm<T>{from}, to, in->device, in->dtype);
    from = to;
  }
}

// The whole tensor is one line.
std::vector<ReduceLines> sum_steps(Tensor* in, ReduceDescriptor2* rd) {
  return rd == nullptr ? std::vector<ReduceLines>{ReduceLines{1, in->numel, 1}} : rd->steps();
}

}  // namespace

template <typename T>
void gpu_mean_lines(const T* in, T* out, const ReduceLines& lines, int64_t device, int64_t dtype) {
  kelto::gpu::line_sums<T>(lines, kelto::gpu::ValueTerm<T>{in}, out, device, dtype);
  kelto::gpu::launch_fitted(gpu_divide_sums_kernel<T>, lines.count(), out, lines.count(), lines.extent);
}

#define KELTO_MEAN_LINES(T) template void gpu_mean_lines<T>(const T*, T*, const ReduceLines&, int64_t, int64_t);
KELTO_MEAN_LINES(float)
KELTO_MEAN_LINES(double)
KELTO_MEAN_LINES(complex_scalar::complex<float>)
KELTO_MEAN_LINES(complex_scalar::complex<double>)
#undef KELTO_MEAN_LINES

void gpu_sum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  cudaSetDevice(in->gpu_index);
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    strided_sum(static_cast<const T*>(in->getRawData()), static_cast<T*>(out->getRawData()), sum_steps(in, rd), in);
  });
}

void gpu_mean_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  cudaSetDevice(in->gpu_index);
  const std::vector<ReduceLines> steps = sum_steps(in, rd);
  int64_t n = 1;
  for (const ReduceLines& step : steps) n *= step.extent;
  kelto::dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* dst = static_cast<T*>(out->getRawData());
    strided_sum(static_cast<const T*>(in->getRawData()), dst, steps, in);
    const int64_t count = steps.back().count();
    kelto::gpu::launch_fitted(gpu_divide_sums_kernel<T>, count, dst, count, n);
  });
}

void gpu_mean_all_grad(Tensor* grad, Tensor* out) {
  cudaSetDevice(grad->gpu_index);
  const int64_t n = out->numel;
  kelto::dispatch_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T> || kelto::is_complex_scalar<T>::value) {
      kelto::gpu::launch_fitted(gpu_mean_all_grad_impl_kernel<T>, n, static_cast<T*>(grad->getRawData()),
                                static_cast<T*>(out->getRawData()), n);
    }
  });
}
