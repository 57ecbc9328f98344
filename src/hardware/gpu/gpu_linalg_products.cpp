// GPU matrix products on cuBLAS. The data stay row-major: cuBLAS (column-major)
// computes the transposed equation C^T = op(B)^T op(A)^T, so B's buffer goes
// first and the transpose flags change places. Transposes are plain, also for
// complex operands.
#include <cstdint>
#include <memory>

#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_linalg.h"
#include "hardware/gpu/gpu_linalg_gemm.h"
#include "hardware/gpu/gpu_tensor.h"
#include "tensor/complex_scalar.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using kelto::gpu::gemm;
using kelto::gpu::gemm_batched;

// Any nonzero flag means a plain transpose. CUBLAS_OP_C is not used, so complex values are not
// conjugated.
cublasOperation_t op(int trans) { return trans != 0 ? CUBLAS_OP_T : CUBLAS_OP_N; }

// hcublas is indexed by GPU number, which is derived here from the device code in the options.
cublasHandle_t handle_of(const std::shared_ptr<TensorToptions>& options) {
  return hcublas[kelto::gpu_index_of(options->device)];
}

// Dispatch order of the products: float64, float32, complex128, complex64.
template <typename F>
void dispatch_blas_dtype(int64_t dtype, F&& f) {
  switch (dtype) {
    case 7:
      return f(kelto::type_tag<double>{});
    case 6:
      return f(kelto::type_tag<float>{});
    case 9:
      return f(kelto::type_tag<complex_scalar::complex<double>>{});
    case 8:
      return f(kelto::type_tag<complex_scalar::complex<float>>{});
    // For a dtype not listed, f is not called and C stays as it was, so callers must pass one of
    // the four.
    default:
      return;
  }
}

// Names the routine that gemm_batched picks for this dtype, for use in check_cublas.
const char* batched_label(int64_t dtype) {
  switch (dtype) {
    case 6:
      return "cublasSgemmStridedBatched";
    case 7:
      return "cublasDgemmStridedBatched";
    case 8:
      return "cublasCgemmStridedBatched";
    // This stands for dtype 9, since the dispatch lets only 6 to 9 get this far.
    default:
      return "cublasZgemmStridedBatched";
  }
}

}  // namespace

// Take A as 2x3 and B as 3x4 without transposes: M = 2, N = 4, K = 3. cuBLAS sees B's buffer as
// 4x3 and A's as 3x2, and writes a 4x2 column-major result, which is the 2x4 row-major C.
template <typename T>
void gpu_mult2D_template_impl(T* A, T* B, T* C, std::shared_ptr<TensorToptions>& optionsA,
                              std::shared_ptr<TensorToptions>& optionsB, int transA, int transB, int beta) {
  const int64_t a0 = optionsA->shape[0], a1 = optionsA->shape[1];
  const int64_t b0 = optionsB->shape[0], b1 = optionsB->shape[1];
  const int M = static_cast<int>(transA ? a1 : a0);
  const int N = static_cast<int>(transB ? b0 : b1);
  // K is read from B alone, so A's inner extent must already agree with it.
  const int K = static_cast<int>(transB ? b1 : b0);
  // The leading dimensions are the stored row lengths b1 and a1 whatever the flags say, so rows
  // must be packed. C uses N, its own row length.
  check_cublas(gemm(handle_of(optionsA), op(transB), op(transA), N, M, K, T(1), B, static_cast<int>(b1), A,
                    static_cast<int>(a1), T(beta), C, N),
               "mult2D");
}

template <typename T>
void gpu_bmm_templates_impl(T* A, T* B, T* C, std::shared_ptr<TensorToptions>& optionsA,
                            std::shared_ptr<TensorToptions>& optionsB, std::shared_ptr<TensorToptions>& optionsC,
                            int transA, int transB, int beta) {
  const int64_t a0 = optionsA->shape[0], a1 = optionsA->shape[1], a2 = optionsA->shape[2];
  const int64_t b1 = optionsB->shape[1], b2 = optionsB->shape[2];
  const int M = static_cast<int>(transA ? a2 : a1);
  const int N = static_cast<int>(transB ? b1 : b2);
  const int K = static_cast<int>(transB ? b2 : b1);
  // strides[0] is the element distance between consecutive matrices, 6 for packed 2x3 ones. The
  // batch count comes from A, so B and C must cover as many matrices.
  check_cublas(gemm_batched(handle_of(optionsA), op(transB), op(transA), N, M, K, T(1), B, static_cast<int>(b2),
                            static_cast<long long>(optionsB->strides[0]), A, static_cast<int>(a2),
                            static_cast<long long>(optionsA->strides[0]), T(beta), C, N,
                            static_cast<long long>(optionsC->strides[0]), static_cast<int>(a0)),
               batched_label(optionsA->dtype));
}

// The accumulate value becomes beta: 0 overwrites C and 1 adds the product to it. Only A's dtype
// is examined, so B and C must share it.
void gpu_mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate) {
  // The device must be current before the cuBLAS call, because a handle belongs to the GPU it was
  // created on. It stays current after the return.
  cudaSetDevice(A->gpu_index);
  dispatch_blas_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    gpu_mult2D_template_impl<T>(static_cast<T*>(A->getRawData()), static_cast<T*>(B->getRawData()),
                                static_cast<T*>(C->getRawData()), A->options, B->options, transA, transB, accumulate);
  });
}

void gpu_bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C) {
  cudaSetDevice(A->gpu_index);
  dispatch_blas_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The final 0 is beta, so the batched product replaces the contents of C.
    gpu_bmm_templates_impl<T>(static_cast<T*>(A->getRawData()), static_cast<T*>(B->getRawData()),
                              static_cast<T*>(C->getRawData()), A->options, B->options, C->options, transA, transB, 0);
  });
}
