// Host kernels of tensor-with-scalar arithmetic. The scalar is converted once
// to the input's element type; the input's dtype selects the typed loop.
#include "hardware/cpu/cpu_elementwise_frame.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/elementwise/element_ops.h"
#include "hardware/elementwise/scalar_types.h"
#include "tensor/tensor.h"

using namespace kelto;
using namespace kelto::cpu;
using namespace kelto::element;

namespace {

// Codes outside 0..9 match no element type and write nothing.
template <ScalarOp kOp, typename S>
void scalar_kernel(Tensor* input, Tensor* output, S s) {
  // Both tensors are read as the type chosen from the input's dtype, so the output must have that
  // same dtype and at least input->Size() elements.
  dispatch_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // Converting before the loop means the arithmetic runs in T and not in S: with an int32 tensor
    // and the scalar 2.5, the fraction is gone before the first element is touched.
    const T value = convert_element<T>(s);
    const T* in = data_of<T>(input);
    T* out = data_of<T>(output);
    parallel_ranges(input->Size(), [&](int64_t begin, int64_t end) {
#pragma omp simd
      for (int64_t i = begin; i < end; ++i) out[i] = apply_scalar<kOp>(in[i], value);
    });
  });
}

}  // namespace

template <typename S>
void cpu_add_scalar_templates(Tensor* in, Tensor* out, S s) {
  scalar_kernel<ScalarOp::kAdd>(in, out, s);
}
template <typename S>
void cpu_sub_scalar_templates(Tensor* in, Tensor* out, S s) {
  scalar_kernel<ScalarOp::kSub>(in, out, s);
}
template <typename S>
void cpu_mult_scalar_templates(Tensor* in, Tensor* out, S s) {
  scalar_kernel<ScalarOp::kMult>(in, out, s);
}
template <typename S>
void cpu_div_scalar_templates(Tensor* in, Tensor* out, S s) {
  scalar_kernel<ScalarOp::kDiv>(in, out, s);
}

#define KELTO_SCALAR_KERNELS(S)                                     \
  template void cpu_add_scalar_templates<S>(Tensor*, Tensor*, S);  \
  template void cpu_sub_scalar_templates<S>(Tensor*, Tensor*, S);  \
  template void cpu_mult_scalar_templates<S>(Tensor*, Tensor*, S); \
  template void cpu_div_scalar_templates<S>(Tensor*, Tensor*, S);

// The templates are defined in this source file, so other sources can link only against the scalar
// types instantiated here.
KELTO_FOR_EACH_SCALAR_TYPE(KELTO_SCALAR_KERNELS)
