/*
 * Gives templated code two names, gemm and gemm_batched, and lets overload resolution on the
 * element type pick the S, D, C or Z routine of cuBLAS. Sizes, leading dimensions and strides pass
 * through unchanged, so any reordering for row-major data is up to the caller. The cuBLAS status
 * is returned without being tested, and the caller has to check it. Complex arguments first pass
 * through blas_scalar and blas_data.
 */
#pragma once
// The column-major cuBLAS products on the engine's element types: one
// overload per type for the plain and the strided-batched form, complex
// scalars and buffers passed as cuBLAS's interleaved pairs.
#include "hardware/gpu/cuda_api.h"
#include "tensor/complex_scalar.h"

namespace kelto {
namespace gpu {

using BlasC64 = complex_scalar::complex<float>;
using BlasC128 = complex_scalar::complex<double>;

// Scalars are rebuilt field by field because cuBLAS needs the address of its own type.
inline cuComplex blas_scalar(BlasC64 v) { return cuComplex{v.real, v.imag}; }
inline cuDoubleComplex blas_scalar(BlasC128 v) { return cuDoubleComplex{v.real, v.imag}; }
// Pointers are reinterpreted without a copy, which relies on BlasC64 being two adjacent floats,
// real part first, as in cuComplex.
inline const cuComplex* blas_data(const BlasC64* p) { return reinterpret_cast<const cuComplex*>(p); }
inline cuComplex* blas_data(BlasC64* p) { return reinterpret_cast<cuComplex*>(p); }
// The same layout rule applies here with two doubles.
inline const cuDoubleComplex* blas_data(const BlasC128* p) { return reinterpret_cast<const cuDoubleComplex*>(p); }
inline cuDoubleComplex* blas_data(BlasC128* p) { return reinterpret_cast<cuDoubleComplex*>(p); }

// Computes C = alpha * ta(A) * tb(B) + beta * C, where C is m by n and k is the shared inner
// extent. The addresses of alpha and beta point to this call's own host copies, so the handle must
// be in host pointer mode. With beta 0, cuBLAS does not need C to be initialised.
inline cublasStatus_t gemm(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                           float alpha, const float* A, int lda, const float* B, int ldb, float beta, float* C,
                           int ldc) {
  return cublasSgemm(h, ta, tb, m, n, k, &alpha, A, lda, B, ldb, &beta, C, ldc);
}
inline cublasStatus_t gemm(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                           double alpha, const double* A, int lda, const double* B, int ldb, double beta, double* C,
                           int ldc) {
  return cublasDgemm(h, ta, tb, m, n, k, &alpha, A, lda, B, ldb, &beta, C, ldc);
}
inline cublasStatus_t gemm(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                           BlasC64 alpha, const BlasC64* A, int lda, const BlasC64* B, int ldb, BlasC64 beta,
                           BlasC64* C, int ldc) {
  // Named locals are needed because cuBLAS takes alpha and beta by address.
  const cuComplex a = blas_scalar(alpha), b = blas_scalar(beta);
  return cublasCgemm(h, ta, tb, m, n, k, &a, blas_data(A), lda, blas_data(B), ldb, &b, blas_data(C), ldc);
}
inline cublasStatus_t gemm(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                           BlasC128 alpha, const BlasC128* A, int lda, const BlasC128* B, int ldb, BlasC128 beta,
                           BlasC128* C, int ldc) {
  const cuDoubleComplex a = blas_scalar(alpha), b = blas_scalar(beta);
  return cublasZgemm(h, ta, tb, m, n, k, &a, blas_data(A), lda, blas_data(B), ldb, &b, blas_data(C), ldc);
}

// The strides sA, sB and sC count elements, not bytes: with sA = 12, matrix 2 of A starts at
// element 24. One set of sizes, flags and scalars serves the whole batch.
inline cublasStatus_t gemm_batched(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                                   float alpha, const float* A, int lda, long long sA, const float* B, int ldb,
                                   long long sB, float beta, float* C, int ldc, long long sC, int batches) {
  return cublasSgemmStridedBatched(h, ta, tb, m, n, k, &alpha, A, lda, sA, B, ldb, sB, &beta, C, ldc, sC, batches);
}
inline cublasStatus_t gemm_batched(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                                   double alpha, const double* A, int lda, long long sA, const double* B, int ldb,
                                   long long sB, double beta, double* C, int ldc, long long sC, int batches) {
  return cublasDgemmStridedBatched(h, ta, tb, m, n, k, &alpha, A, lda, sA, B, ldb, sB, &beta, C, ldc, sC, batches);
}
// Only the data pointers and scalars are converted. The strides stay as they are, because one
// BlasC64 corresponds to one cuComplex.
inline cublasStatus_t gemm_batched(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                                   BlasC64 alpha, const BlasC64* A, int lda, long long sA, const BlasC64* B, int ldb,
                                   long long sB, BlasC64 beta, BlasC64* C, int ldc, long long sC, int batches) {
  const cuComplex a = blas_scalar(alpha), b = blas_scalar(beta);
  return cublasCgemmStridedBatched(h, ta, tb, m, n, k, &a, blas_data(A), lda, sA, blas_data(B), ldb, sB, &b,
                                   blas_data(C), ldc, sC, batches);
}
inline cublasStatus_t gemm_batched(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                                   BlasC128 alpha, const BlasC128* A, int lda, long long sA, const BlasC128* B, int ldb,
                                   long long sB, BlasC128 beta, BlasC128* C, int ldc, long long sC, int batches) {
  const cuDoubleComplex a = blas_scalar(alpha), b = blas_scalar(beta);
  return cublasZgemmStridedBatched(h, ta, tb, m, n, k, &a, blas_data(A), lda, sA, blas_data(B), ldb, sB, &b,
                                   blas_data(C), ldc, sC, batches);
}

}  // namespace gpu
}  // namespace kelto
