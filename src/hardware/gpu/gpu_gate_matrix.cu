// The parameterised gates' matrices on the GPU: one thread per row of angles
// builds its matrix, or its angles' gradient, through the formulas the host
// loops share, so both devices give the same bits.
#include <cstdint>

#include "hardware/elementwise/angle_gates.h"
#include "hardware/gpu/gpu_gate_matrix.h"
#include "hardware/gpu/gpu_launch.h"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace kelto {
namespace gpu {
namespace {

using element::AngleGate;

template <typename R>
__global__ void angle_gate_matrices_kernel(const R* angles, int64_t rows, AngleGate gate,
                                           complex_scalar::complex<R>* m) {
  const int64_t b = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (b >= rows) return;
  element::angle_gate_matrix(gate, angles + b * gate.angles, m + b * gate.dim * gate.dim);
}

template <typename R>
__global__ void angle_gate_matrices_grad_kernel(const R* angles, const complex_scalar::complex<R>* g, int64_t rows,
                                                AngleGate gate, R* grad) {
  const int64_t b = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (b >= rows) return;
  element::angle_gate_angle_grad(gate, angles + b * gate.angles, g + b * gate.dim * gate.dim,
                                 grad + b * gate.angles);
}

template <typename Kernel, typename... Args>
void launch_rows(int64_t rows, Kernel kernel, Args... args) {
  if (rows == 0) return;
  const LaunchGeometry geometry = fitted_launch(rows);
  gpu_launch(kernel, geometry.grid, geometry.block, args...);
}

}  // namespace
}  // namespace gpu
}  // namespace kelto

using kelto::element::AngleGate;

void gpu_angle_gate_matrices_templates(const AngleGate& gate, Tensor* params, Tensor* out) {
  cudaSetDevice(params->gpu_index);
  kelto::dispatch_real_floating_or_refuse(params->dtype, kelto::element::kAngleDtypeRefusal, [&](auto tag) {
    using R = typename decltype(tag)::type;
    kelto::gpu::launch_rows(params->shape[0], kelto::gpu::angle_gate_matrices_kernel<R>,
                            static_cast<const R*>(params->getRawData()), params->shape[0], gate,
                            static_cast<complex_scalar::complex<R>*>(out->getRawData()));
  });
}

void gpu_angle_gate_matrices_grad_templates(const AngleGate& gate, Tensor* params, Tensor* out_grad, Tensor* grad) {
  cudaSetDevice(params->gpu_index);
  kelto::dispatch_real_floating_or_refuse(params->dtype, kelto::element::kAngleDtypeRefusal, [&](auto tag) {
    using R = typename decltype(tag)::type;
    kelto::gpu::launch_rows(params->shape[0], kelto::gpu::angle_gate_matrices_grad_kernel<R>,
                            static_cast<const R*>(params->getRawData()),
                            static_cast<const complex_scalar::complex<R>*>(out_grad->getRawData()), params->shape[0],
                            gate, static_cast<R*>(grad->getRawData()));
  });
}
