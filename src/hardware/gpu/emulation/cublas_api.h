/*
 * Declares the part of the cuBLAS interface that the emulated build needs, under the names and
 * signatures callers would use with the real library. A caller creates a handle while the wanted
 * device is current, passes it to the GEMM calls and destroys it at the end. Errors come back as
 * status codes, and a GEMM given memory the handle's device cannot reach also leaves a sticky
 * error on that device.
 */
#pragma once
// CPU stand-in for the cuBLAS calls the engine makes: handles and the
// column-major GEMM and strided-batched GEMM of the four floating element
// types. Operands must be device memory of the handle's device.
#include "hardware/gpu/emulation/cuda_runtime.h"

namespace kelto {
namespace emulation {
// Left incomplete so that callers can hold and pass handles but not look inside them.
struct BlasContext;
}
}  // namespace kelto
using cublasHandle_t = kelto::emulation::BlasContext*;

// The values follow cuBLAS's own numbering, which explains the gaps; code that prints or compares
// raw numbers sees the same ones in both builds.
enum cublasStatus_t {
  CUBLAS_STATUS_SUCCESS = 0,
  CUBLAS_STATUS_NOT_INITIALIZED = 1,
  CUBLAS_STATUS_ALLOC_FAILED = 3,
  CUBLAS_STATUS_INVALID_VALUE = 7,
  CUBLAS_STATUS_EXECUTION_FAILED = 13,
  CUBLAS_STATUS_INTERNAL_ERROR = 14,
};

// N uses the matrix as stored, T its transpose and C its conjugate transpose. The dimensions m, n
// and k describe the operands after this step.
enum cublasOperation_t { CUBLAS_OP_N = 0, CUBLAS_OP_T = 1, CUBLAS_OP_C = 2 };
enum cublasAtomicsMode_t { CUBLAS_ATOMICS_NOT_ALLOWED = 0, CUBLAS_ATOMICS_ALLOWED = 1 };

// Interleaved complex pairs, layout-compatible with complex_scalar::complex.
struct cuComplex {
  // The real part comes first, then the imaginary part. GEMM reinterprets arrays of these structs,
  // so adding or reordering members would corrupt complex products.
  float x, y;
};
struct cuDoubleComplex {
  double x, y;
};
using cuFloatComplex = cuComplex;

// Binds the new handle to the calling thread's current device, so call cudaSetDevice first when
// another device is meant.
cublasStatus_t cublasCreate(cublasHandle_t* handle);
cublasStatus_t cublasDestroy(cublasHandle_t handle);
cublasStatus_t cublasSetAtomicsMode(cublasHandle_t handle, cublasAtomicsMode_t mode);
cublasStatus_t cublasGetAtomicsMode(cublasHandle_t handle, cublasAtomicsMode_t* mode);
cublasStatus_t cublasSetStream(cublasHandle_t handle, cudaStream_t stream);

// Alpha and beta are read through their pointers during the call and must not be null. The leading
// dimensions count elements between columns and must be at least 1 and at least the stored row
// count.
cublasStatus_t cublasSgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n,
                           int k, const float* alpha, const float* A, int lda, const float* B, int ldb,
                           const float* beta, float* C, int ldc);
cublasStatus_t cublasDgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n,
                           int k, const double* alpha, const double* A, int lda, const double* B, int ldb,
                           const double* beta, double* C, int ldc);
cublasStatus_t cublasCgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n,
                           int k, const cuComplex* alpha, const cuComplex* A, int lda, const cuComplex* B, int ldb,
                           const cuComplex* beta, cuComplex* C, int ldc);
cublasStatus_t cublasZgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m, int n,
                           int k, const cuDoubleComplex* alpha, const cuDoubleComplex* A, int lda,
                           const cuDoubleComplex* B, int ldb, const cuDoubleComplex* beta, cuDoubleComplex* C,
                           int ldc);

// Strides count elements, not bytes: matrix b of the batch starts at A + b * strideA. A batchCount
// of 0 succeeds without doing anything, and a negative one is an invalid value.
cublasStatus_t cublasSgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb,
                                         int m, int n, int k, const float* alpha, const float* A, int lda,
                                         long long strideA, const float* B, int ldb, long long strideB,
                                         const float* beta, float* C, int ldc, long long strideC, int batchCount);
cublasStatus_t cublasDgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb,
                                         int m, int n, int k, const double* alpha, const double* A, int lda,
                                         long long strideA, const double* B, int ldb, long long strideB,
                                         const double* beta, double* C, int ldc, long long strideC, int batchCount);
cublasStatus_t cublasCgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb,
                                         int m, int n, int k, const cuComplex* alpha, const cuComplex* A, int lda,
                                         long long strideA, const cuComplex* B, int ldb, long long strideB,
                                         const cuComplex* beta, cuComplex* C, int ldc, long long strideC,
                                         int batchCount);
cublasStatus_t cublasZgemmStridedBatched(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb,
                                         int m, int n, int k, const cuDoubleComplex* alpha, const cuDoubleComplex* A,
                                         int lda, long long strideA, const cuDoubleComplex* B, int ldb,
                                         long long strideB, const cuDoubleComplex* beta, cuDoubleComplex* C, int ldc,
                                         long long strideC, int batchCount);
