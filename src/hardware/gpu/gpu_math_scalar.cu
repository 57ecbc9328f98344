// GPU host functions of tensor-with-scalar arithmetic. The scalar is converted
// once on the host to the input's element type and travels to the kernel by
// value.
#include "hardware/elementwise/scalar_types.h"
#include "hardware/gpu/gpu_math.h"
#include "hardware/gpu/gpu_math_kernels.cuh"
#include "utils/convert.h"

using namespace kelto;
// Named one by one: a directive would put the element math overloads beside
// the C library's in the CUDA headers that nvcc appends.
using kelto::element::ScalarOp;
using kelto::element::apply_scalar;
using namespace kelto::gpu;

namespace {

template <ScalarOp kOp, typename T>
struct ScalarElementOp {
  T value;
  KELTO_HOST_DEVICE T operator()(T x) const { return apply_scalar<kOp>(x, value); }
};

// Codes outside 0..9 launch nothing.
template <ScalarOp kOp, typename S>
void scalar_on_lead_gpu(Tensor* in, Tensor* out, S s) {
  cudaSetDevice(in->gpu_index);
  dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    launch_unary<T>(in, out, ScalarElementOp<kOp, T>{convert_element<T>(s)});
  });
}

}  // namespace

template <typename S>
void gpu_add_scalar_templates(Tensor* in, Tensor* out, S s) {
  scalar_on_lead_gpu<ScalarOp::kAdd>(in, out, s);
}
template <typename S>
void gpu_sub_scalar_templates(Tensor* in, Tensor* out, S s) {
  scalar_on_lead_gpu<ScalarOp::kSub>(in, out, s);
}
template <typename S>
void gpu_mult_scalar_templates(Tensor* in, Tensor* out, S s) {
  scalar_on_lead_gpu<ScalarOp::kMult>(in, out, s);
}
template <typename S>
void gpu_div_scalar_templates(Tensor* in, Tensor* out, S s) {
  scalar_on_lead_gpu<ScalarOp::kDiv>(in, out, s);
}

#define KELTO_GPU_SCALAR_FUNCTIONS(S)                               \
  template void gpu_add_scalar_templates<S>(Tensor*, Tensor*, S);  \
  template void gpu_sub_scalar_templates<S>(Tensor*, Tensor*, S);  \
  template void gpu_mult_scalar_templates<S>(Tensor*, Tensor*, S); \
  template void gpu_div_scalar_templates<S>(Tensor*, Tensor*, S);

KELTO_FOR_EACH_SCALAR_TYPE(KELTO_GPU_SCALAR_FUNCTIONS)
