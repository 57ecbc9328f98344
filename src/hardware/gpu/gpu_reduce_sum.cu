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
  const int64_t i = thread_index();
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

// The input's element at an offset, read as A.
template <typename T, typename A>
struct WideningTerm {
  const T* data;
  __host__ __device__ A operator()(int64_t offset, int64_t) const { return static_cast<A>(data[offset]); }
};

// Runs the strided steps of the reduction in A (of dtype `sum_dtype`), the
// last into dst, the others into scratch lines; the first step reads the
// input's elements as A.
template <typename T, typename A>
void strided_sum(const T* src, A* dst, const std::vector<ReduceLines>& steps, Tensor* in, int64_t sum_dtype) {
  std::unique_ptr<kelto::gpu::PoolScratch> scratch[2];
  const A* from = nullptr;
  for (size_t s = 0; s < steps.size(); ++s) {
    A* to = dst;
    if (s + 1 < steps.size()) {
      scratch[s % 2].reset(new kelto::gpu::PoolScratch(in->device, steps[s].count(), sum_dtype));
      to = scratch[s % 2]->as<A>();
    }
    if (s == 0) {
      kelto::gpu::line_sums<A>(steps[s], WideningTerm<T, A>{src}, to, in->device, sum_dtype);
    } else {
      kelto::gpu::line_sums<A>(steps[s], kelto::gpu::ValueTerm<A>{from}, to, in->device, sum_dtype);
    }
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
  kelto::dispatch_sum_types_or_throw(in->dtype, out->dtype, [&](auto in_tag, auto out_tag) {
    using T = typename decltype(in_tag)::type;
    using A = typename decltype(out_tag)::type;
    strided_sum(static_cast<const T*>(in->getRawData()), static_cast<A*>(out->getRawData()), sum_steps(in, rd), in,
                out->dtype);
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
    strided_sum(static_cast<const T*>(in->getRawData()), dst, steps, in, in->dtype);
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
