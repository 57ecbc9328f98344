// GPU host functions of tensor-with-tensor arithmetic (scaled sums, products,
// quotients, each optionally accumulating), maximum, minimum and the
// elementwise power.
#include "tensor/dtypes.h"
#include "hardware/gpu/gpu_math.h"
#include "hardware/gpu/gpu_math_kernels.cuh"

using namespace kelto;
// Named one by one: a directive would put the element math overloads beside
// the C library's in the CUDA headers that nvcc appends.
using kelto::element::ScaledSum;
using kelto::element::Accumulating;
using kelto::element::MulOp;
using kelto::element::DivOp;
using kelto::element::extremum_element;
using kelto::element::power_element;
using namespace kelto::gpu;

namespace {

template <typename T, typename Op>
void launch_accumulating(Tensor* A, Tensor* B, Tensor* C, Op op) {
  element_launch(A->Size(), accumulating_elementwise_kernel<T, Op>, elements_of<const T>(A), elements_of<const T>(B),
                 elements_of<T>(C), static_cast<long long>(A->Size()), op);
}

template <typename Op>
void accumulating_on_lead_gpu(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  cudaSetDevice(A->gpu_index);
  dispatch_dtype(A->dtype, [&](auto tag) {
    launch_accumulating<typename decltype(tag)::type>(A, B, C, Accumulating<Op>{accumulate != 0});
  });
}

template <bool kMaximum>
struct ExtremumOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T a, T b) const {
    return extremum_element<kMaximum>(a, b);
  }
};

struct PowerOp {
  template <typename T>
  KELTO_HOST_DEVICE T operator()(T a, T b) const {
    return power_element(a, b);
  }
};

template <typename T, typename Op>
void launch_binary_guarded(Tensor* A, Tensor* B, Tensor* C, Op op) {
  guarded_launch(A->Size(), binary_grid_stride_kernel<T, Op>, elements_of<const T>(A), elements_of<const T>(B),
                 elements_of<T>(C), static_cast<long long>(A->Size()), op);
}

// The real types only; complex operands leave C untouched, as on the host.
template <bool kMaximum>
void extremum_on_lead_gpu(Tensor* A, Tensor* B, Tensor* C) {
  cudaSetDevice(A->gpu_index);
  dispatch_real_dtype(A->dtype, [&](auto tag) {
    launch_binary_guarded<typename decltype(tag)::type>(A, B, C, ExtremumOp<kMaximum>{});
  });
}

}  // namespace

// Subtraction reaches the GPU as this sum with beta negated, so the factors
// (1, -1) take the plain difference: it equals the host's plain subtraction
// (bool: exclusive or; complex: no products with the zero imaginary part).
void gpu_add_tensor_templates(float alpha, Tensor* A, float beta, Tensor* B, Tensor* C, int accumulate) {
  cudaSetDevice(A->gpu_index);
  dispatch_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if (alpha == 1.0f && beta == -1.0f) {
      launch_accumulating<T>(A, B, C, ScaledSum<T, true>(1.0f, 1.0f, accumulate));
    } else {
      launch_accumulating<T>(A, B, C, ScaledSum<T, false>(alpha, beta, accumulate));
    }
  });
}

void gpu_mult_mult_templates(Tensor* A, Tensor* B, Tensor* C, int accumulate) {
  accumulating_on_lead_gpu<MulOp>(A, B, C, accumulate);
}

void gpu_div(Tensor* A, Tensor* B, Tensor* C, int accumulate) { accumulating_on_lead_gpu<DivOp>(A, B, C, accumulate); }

void gpu_maximum_templates(Tensor* A, Tensor* B, Tensor* C) { extremum_on_lead_gpu<true>(A, B, C); }
void gpu_minimum_templates(Tensor* A, Tensor* B, Tensor* C) { extremum_on_lead_gpu<false>(A, B, C); }

// The power runs on the output's GPU.
void gpu_element_pow_templates(Tensor* base, Tensor* exponent, Tensor* output) {
  cudaSetDevice(output->gpu_index);
  dispatch_dtype(base->dtype, [&](auto tag) {
    launch_binary_guarded<typename decltype(tag)::type>(base, exponent, output, PowerOp{});
  });
}
