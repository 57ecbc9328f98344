// GPU cumulative sums along one axis and their gradient (the sums taken from
// the far end). One thread scans one slice in order. As on the host, the
// running sums start from zero (so a lone -0 sums to +0) and the gradient is
// added to what its destination holds.
#include "descriptors/descriptor_reduce.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using kelto::gpu::element_add;

__device__ __forceinline__ int slice_base(int s, int E, int inner) { return (s / inner) * (inner * E) + (s % inner); }

// The sums run in A, each element of T widened as it is read.
template <typename T, typename A>
__global__ void gpu_cumsum_templates_impl_kernel(T* source, A* destination, int S, int E, int inner) {
  const int64_t s = kelto::gpu::thread_index();
  if (s >= S) return;
  const int b = slice_base(static_cast<int>(s), E, inner);
  destination[b] = element_add(A{}, static_cast<A>(source[b]));
  for (int t = 1; t < E; ++t) {
    destination[b + t * inner] =
        element_add(destination[b + (t - 1) * inner], static_cast<A>(source[b + t * inner]));
  }
}

template <typename T>
__global__ void gpu_cumsumgrad_templates_impl_kernel(T* source, T* destination, int S, int E, int inner) {
  const int64_t s = kelto::gpu::thread_index();
  if (s >= S) return;
  const int b = slice_base(static_cast<int>(s), E, inner);
  T sum{};
  for (int t = E - 1; t >= 0; --t) {
    sum = element_add(sum, source[b + t * inner]);
    destination[b + t * inner] = element_add(destination[b + t * inner], sum);
  }
}

struct SliceGeometry {
  int S, E, inner;
};

// An axis of extent 0 holds no slice.
SliceGeometry slices_of(Tensor* shaped, int64_t count, ReduceDescriptor2* rd) {
  const int axis = rd->axes[0];
  const int E = static_cast<int>(shaped->shape[axis]);
  int inner = 1;
  for (int d = axis + 1; d < shaped->ndim; ++d) inner *= static_cast<int>(shaped->shape[d]);
  const int S = E == 0 ? 0 : static_cast<int>(count / E);
  return {S, E, inner};
}

}  // namespace

void gpu_cumsum(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  cudaSetDevice(in->gpu_index);
  const SliceGeometry g = slices_of(out, in->numel, rd);
  if (g.S == 0) return;
  kelto::dispatch_sum_types_or_throw(in->dtype, out->dtype, [&](auto in_tag, auto out_tag) {
    using T = typename decltype(in_tag)::type;
    using A = typename decltype(out_tag)::type;
    kelto::gpu::launch_fitted(gpu_cumsum_templates_impl_kernel<T, A>, out->numel, static_cast<T*>(in->getRawData()),
                              static_cast<A*>(out->getRawData()), g.S, g.E, g.inner);
  });
}

void gpu_cumsumgrad(Tensor* grad, Tensor* result, ReduceDescriptor2* rd) {
  cudaSetDevice(grad->gpu_index);
  const SliceGeometry g = slices_of(grad, grad->numel, rd);
  if (g.S == 0) return;
  kelto::dispatch_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T> || kelto::is_complex_scalar<T>::value) {
      kelto::gpu::launch_fitted(gpu_cumsumgrad_templates_impl_kernel<T>, grad->numel,
                                static_cast<T*>(grad->getRawData()), static_cast<T*>(result->getRawData()), g.S, g.E,
                                g.inner);
    }
  });
}
