// The Kronecker product and its gradients on the GPU: per-element functors
// run by the range launch over the output (or the upstream gradient), with
// the operands' strides and B's extents in small tables from the device's pool.
#include <cstdint>
#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "hardware/elementwise/element_ops.h"
#include "hardware/elementwise/kron_offsets.h"
#include "hardware/gpu/gpu_core_device_table.h"
#include "hardware/gpu/gpu_kron.h"
#include "hardware/gpu/gpu_elements.h"
#include "hardware/gpu/gpu_launch.h"
#include "tensor/device_context.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils_reduce.h"

namespace kelto {
namespace device {

// The context of the GPU functor instances: the stream their kernels queue on
// (null, the legacy default stream). It owns no stream.
class CUDADeviceContext : public DeviceContext {
 public:
  explicit CUDADeviceContext(cudaStream_t stream = nullptr) : stream_(stream) {}
  cudaStream_t stream() const { return stream_; }

 private:
  cudaStream_t stream_;
};

namespace {

template <typename F>
__global__ void ForRangeElemwiseOp(F f, size_t n) {
  const uint64_t i = static_cast<uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i < n) f(i);
}

// One block of exactly n threads: no bound test.
template <typename F>
__global__ void ForRangeElemwiseOpGridIsOne(F f) {
  f(static_cast<uint64_t>(threadIdx.x));
}

// Runs f once for every index below n on the context's stream (the default
// stream, the only one the launch helper queues on).
template <typename F>
void for_range(const CUDADeviceContext&, F f, size_t n) {
  if (n == 0) return;
  const uint64_t blocks = (static_cast<uint64_t>(n) + 1023) / 1024;
  if (blocks == 1) {
    gpu::gpu_launch(ForRangeElemwiseOpGridIsOne<F>, dim3(1), dim3(static_cast<unsigned>(n)), f);
  } else {
    gpu::gpu_launch(ForRangeElemwiseOp<F>, dim3(static_cast<unsigned>(blocks)), dim3(gpu::kBlockThreads), f, n);
  }
}

}  // namespace
}  // namespace device

namespace {

using gpu::elements;

// Stride and extent tables of one call, in buffers of the device's pool;
// `lead` is the tensor whose flat index the kernel splits (the output, or the
// upstream gradient).
struct KronTables {
  kelto::gpu::DeviceTable a_strides, b_strides, lead_strides, b_extents;
  int rank;

  KronTables(Tensor* A, Tensor* B, Tensor* lead)
      : a_strides(lead, prefix(A->strides, lead->ndim), kInt32),
        b_strides(lead, prefix(B->strides, lead->ndim), kInt32),
        lead_strides(lead, lead->strides, kInt32),
        b_extents(lead, prefix(B->shape, lead->ndim), kInt64),
        rank(lead->ndim) {}

  template <typename V>
  static std::vector<V> prefix(const std::vector<V>& v, int rank) {
    return std::vector<V>(v.begin(), v.begin() + rank);
  }
};

template <typename T>
struct KronElemFunctor {
  const T* A;
  const T* B;
  T* out;
  const int64_t* Bext;
  const int32_t* Astride;
  const int32_t* Bstride;
  const int32_t* outStride;
  int r;

  KELTO_HOST_DEVICE void operator()(uint64_t i) const {
    const element::KronOffsets o = element::kron_offsets(static_cast<int64_t>(i), r, outStride, Bext, Astride, Bstride);
    out[i] = element::Arith<T>::mul(A[o.a], B[o.b]);
  }
};

// Each upstream element meets one (A, B) pair: the expanded gradients hold
// conj(other factor) x G per pair, one row per element of the wanted factor.
template <typename T>
struct KronGradElemFunctor {
  const T* G;
  const T* A;
  const T* B;
  T* expanded_a;  // [numel(A), numel(B)] or null
  T* expanded_b;  // [numel(B), numel(A)] or null
  const int32_t* Gstride;
  const int32_t* Astride;
  const int32_t* Bstride;
  const int64_t* Bext;
  int64_t nA;
  int64_t nB;
  int r;

  KELTO_HOST_DEVICE void operator()(uint64_t i) const {
    const element::KronOffsets o = element::kron_offsets(static_cast<int64_t>(i), r, Gstride, Bext, Astride, Bstride);
    const T g = G[i];
    if (expanded_a) expanded_a[o.a * nB + o.b] = element::Arith<T>::mul(element::conj_element(B[o.b]), g);
    if (expanded_b) expanded_b[o.b * nA + o.a] = element::Arith<T>::mul(element::conj_element(A[o.a]), g);
  }
};

// Sums every row of the expanded gradient into the flat result.
void reduce_rows_into(Tensor* expanded, Tensor* grad) {
  const std::vector<int64_t> shape = grad->shape;
  grad->reshape_({grad->numel});
  ReduceDescriptor2 rows({1}, false, static_cast<int>(expanded->device));
  rows.build_shape(expanded->shape);
  sum_templates(expanded, grad, &rows);
  grad->reshape_(shape);
}

}  // namespace

template <typename T, typename Context>
struct KronOpFunctor;

template <typename T>
struct KronOpFunctor<T, device::CUDADeviceContext> {
  void operator()(const device::CUDADeviceContext& ctx, Tensor* A, Tensor* B, Tensor* out) const {
    const KronTables tables(A, B, out);
    const KronElemFunctor<T> f{elements<const T>(A),
                               elements<const T>(B),
                               elements<T>(out),
                               tables.b_extents.get<int64_t>(),
                               tables.a_strides.get<int32_t>(),
                               tables.b_strides.get<int32_t>(),
                               tables.lead_strides.get<int32_t>(),
                               tables.rank};
    device::for_range(ctx, f, static_cast<size_t>(out->numel));
  }
};

template <typename T, typename Context>
struct KronGradOpFunctor;

template <typename T>
struct KronGradOpFunctor<T, device::CUDADeviceContext> {
  void operator()(const device::CUDADeviceContext& ctx, Tensor* G, Tensor* A, Tensor* B, Tensor* dA,
                  Tensor* dB) const {
    const KronTables tables(A, B, G);
    std::unique_ptr<Tensor> expanded_a(dA ? Tensor::empty_with_dtypes({A->numel, B->numel}, A->device, A->dtype)
                                          : nullptr);
    std::unique_ptr<Tensor> expanded_b(dB ? Tensor::empty_with_dtypes({B->numel, A->numel}, B->device, B->dtype)
                                          : nullptr);
    const KronGradElemFunctor<T> f{elements<const T>(G),
                                   elements<const T>(A),
                                   elements<const T>(B),
                                   expanded_a ? elements<T>(expanded_a.get()) : nullptr,
                                   expanded_b ? elements<T>(expanded_b.get()) : nullptr,
                                   tables.lead_strides.get<int32_t>(),
                                   tables.a_strides.get<int32_t>(),
                                   tables.b_strides.get<int32_t>(),
                                   tables.b_extents.get<int64_t>(),
                                   A->numel,
                                   B->numel,
                                   tables.rank};
    device::for_range(ctx, f, static_cast<size_t>(G->numel));
    if (dA) reduce_rows_into(expanded_a.get(), dA);
    if (dB) reduce_rows_into(expanded_b.get(), dB);
  }
};

namespace {

// Every Kronecker entry runs on the GPU of its output tensor.
template <typename Body>
void on_output_gpu(Tensor* lead_dtype, Tensor* output, const Body& body) {
  cudaSetDevice(output->gpu_index);
  dispatch_dtype(lead_dtype->dtype, [&](auto tag) { body(tag, device::CUDADeviceContext()); });
}

}  // namespace
}  // namespace kelto

using kelto::KronGradOpFunctor;
using kelto::KronOpFunctor;
using kelto::device::CUDADeviceContext;

void gpu_kron_templates(Tensor* A, Tensor* B, Tensor* out) {
  kelto::on_output_gpu(A, out, [&](auto tag, const CUDADeviceContext& ctx) {
    KronOpFunctor<typename decltype(tag)::type, CUDADeviceContext>()(ctx, A, B, out);
  });
}

void gpu_kron_grad1_templates(Tensor* G, Tensor* A, Tensor* B, Tensor* dA) {
  kelto::on_output_gpu(A, dA, [&](auto tag, const CUDADeviceContext& ctx) {
    KronGradOpFunctor<typename decltype(tag)::type, CUDADeviceContext>()(ctx, G, A, B, dA, nullptr);
  });
}

void gpu_kron_grad2_templates(Tensor* G, Tensor* A, Tensor* B, Tensor* dB) {
  kelto::on_output_gpu(A, dB, [&](auto tag, const CUDADeviceContext& ctx) {
    KronGradOpFunctor<typename decltype(tag)::type, CUDADeviceContext>()(ctx, G, A, B, nullptr, dB);
  });
}
