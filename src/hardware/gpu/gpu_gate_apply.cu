// The gate application on the GPU: one thread per group of amplitudes for the
// product, and for the matrix gradient one thread per matrix entry and chunk
// of groups, then one per entry adding the chunks in order. The sums run in
// the host loops' order, so both devices give the same bits.
#include <cstdint>
#include <memory>

#include "hardware/elementwise/gate_groups.h"
#include "hardware/gpu/gpu_gate_apply.h"
#include "hardware/gpu/gpu_elements.h"
#include "hardware/gpu/gpu_launch.h"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace kelto {
namespace gpu {
namespace {

using element::GateGroups;

template <typename T>
KELTO_HOST_DEVICE T matrix_entry(const T* m, int64_t d, int64_t i, int64_t j, bool adjoint) {
  return adjoint ? complex_scalar::conj(m[j * d + i]) : m[i * d + j];
}

template <typename T>
__global__ void gate_apply_kernel(const T* x, const T* mats, int64_t mat_stride, GateGroups g, bool adjoint, T* y) {
  const int64_t t = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (t >= g.groups) return;
  const int64_t base = g.base(t);
  const T* m = mats + g.sample(t) * mat_stride;
  const int64_t d = g.dim;
  if (g.k == 1) {
    const int64_t i1 = base + (int64_t(1) << g.wire_bits[0]);
    const T a = x[base];
    const T b = x[i1];
    y[base] = matrix_entry(m, 2, 0, 0, adjoint) * a + matrix_entry(m, 2, 0, 1, adjoint) * b;
    y[i1] = matrix_entry(m, 2, 1, 0, adjoint) * a + matrix_entry(m, 2, 1, 1, adjoint) * b;
    return;
  }
  for (int64_t i = 0; i < d; ++i) {
    T acc = matrix_entry(m, d, i, 0, adjoint) * x[base];
    for (int64_t j = 1; j < d; ++j) acc += matrix_entry(m, d, i, j, adjoint) * x[base + g.offset(j)];
    y[base + g.offset(i)] = acc;
  }
}

template <typename T>
__global__ void gate_grad_partials_kernel(const T* go, const T* x, GateGroups g, int64_t chunk, int64_t count,
                                          T* partials) {
  const int64_t e = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (e >= count) return;
  const int64_t c = e >> (2 * g.k);
  const int64_t entry = e & (g.dim * g.dim - 1);
  const int64_t oi = g.offset(entry >> g.k);
  const int64_t oj = g.offset(entry & (g.dim - 1));
  const int64_t first = c * chunk, last = first + chunk;
  // One wire: in the host loop's lanes; more wires: one sum in order.
  const int lanes = g.k == 1 ? element::kGateGradLanes : 1;
  T acc = T(0);
  for (int l = 0; l < lanes; ++l) {
    T lane = T(0);
    for (int64_t t = first + l; t < last; t += lanes) {
      const int64_t base = g.base(t);
      lane += go[base + oi] * complex_scalar::conj(x[base + oj]);
    }
    acc += lane;
  }
  partials[e] = acc;
}

template <typename T>
__global__ void gate_grad_sum_kernel(const T* partials, int64_t dd, int64_t chunks_per_matrix, int64_t count,
                                     T* grad) {
  const int64_t e = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (e >= count) return;
  // e = s * dd + entry, and dd is a power of two.
  int shift = 0;
  while ((int64_t(1) << shift) < dd) ++shift;
  const int64_t s = e >> shift;
  const int64_t entry = e & (dd - 1);
  T acc = T(0);
  for (int64_t c = s * chunks_per_matrix; c < (s + 1) * chunks_per_matrix; ++c) acc += partials[c * dd + entry];
  grad[e] = acc;
}

constexpr const char* kNotComplexState = "a gate applies to complex64 or complex128 states only";

template <typename Kernel, typename... Args>
void launch_over(int64_t n, Kernel kernel, Args... args) {
  if (n == 0) return;
  const LaunchGeometry geometry = fitted_launch(n);
  gpu_launch(kernel, geometry.grid, geometry.block, args...);
}

}  // namespace
}  // namespace gpu
}  // namespace kelto

using kelto::element::GateGroups;

void gpu_gate_apply_templates(Tensor* state, Tensor* matrix, const GateGroups& groups, bool per_sample,
                              bool adjoint, Tensor* out) {
  cudaSetDevice(state->gpu_index);
  kelto::dispatch_complex_or_refuse(state->dtype, kelto::gpu::kNotComplexState, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const int64_t mat_stride = per_sample ? groups.dim * groups.dim : 0;
    kelto::gpu::launch_over(groups.groups, kelto::gpu::gate_apply_kernel<T>, kelto::gpu::elements<const T>(state),
                            kelto::gpu::elements<const T>(matrix), mat_stride, groups, adjoint,
                            kelto::gpu::elements<T>(out));
  });
}

void gpu_gate_apply_matrix_grad_templates(Tensor* out_grad, Tensor* state, const GateGroups& groups, bool per_sample,
                                          Tensor* grad) {
  cudaSetDevice(state->gpu_index);
  kelto::dispatch_complex_or_refuse(state->dtype, kelto::gpu::kNotComplexState, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const int64_t dd = groups.dim * groups.dim;
    const int64_t chunk = kelto::element::gate_chunk_groups(groups);
    const int64_t chunks = groups.groups / chunk;
    std::unique_ptr<Tensor> partials(Tensor::empty_with_dtypes({chunks * dd}, state->device, state->dtype));
    kelto::gpu::launch_over(chunks * dd, kelto::gpu::gate_grad_partials_kernel<T>,
                            kelto::gpu::elements<const T>(out_grad), kelto::gpu::elements<const T>(state), groups,
                            chunk, chunks * dd, kelto::gpu::elements<T>(partials.get()));
    const int64_t chunks_per_matrix = per_sample ? groups.groups_per_sample / chunk : chunks;
    const int64_t matrices = chunks / chunks_per_matrix;
    kelto::gpu::launch_over(matrices * dd, kelto::gpu::gate_grad_sum_kernel<T>,
                            kelto::gpu::elements<const T>(partials.get()), dd, chunks_per_matrix, matrices * dd,
                            kelto::gpu::elements<T>(grad));
  });
}
