// The cuBLAS stand-in: GEMM in the operands' own precision, column-major,
// C = alpha op(A) op(B) + beta C, with C not read when beta is 0.
#include <atomic>
#include <complex>
#include <type_traits>

#include "hardware/gpu/emulation/cublas_api.h"
#include "hardware/gpu/emulation/emulated_device.h"
#include "hardware/gpu/emulation/emulation_control.h"
#include "utils/engine_threads.h"

namespace kelto {
namespace emulation {

struct BlasContext {
  int device;
  cublasAtomicsMode_t atomics = CUBLAS_ATOMICS_NOT_ALLOWED;
  cudaStream_t stream = nullptr;
};

namespace {

std::atomic<int> pending_create_failures{0};

template <typename T>
struct Scalar {
  using type = T;
  static T load(const T& v) { return v; }
  static void store(T& out, T v) { out = v; }
};
template <>
struct Scalar<cuComplex> {
  using type = std::complex<float>;
  static type load(const cuComplex& v) { return {v.x, v.y}; }
  static void store(cuComplex& out, type v) { out = {v.real(), v.imag()}; }
};
template <>
struct Scalar<cuDoubleComplex> {
  using type = std::complex<double>;
  static type load(const cuDoubleComplex& v) { return {v.x, v.y}; }
  static void store(cuDoubleComplex& out, type v) { out = {v.real(), v.imag()}; }
};

template <typename V>
V conjugate_if(V v, bool conj) {
  if constexpr (std::is_floating_point_v<V>) {
    return v;
  } else {
    return conj ? std::conj(v) : v;
  }
}

bool reachable(const BlasContext* h, const void* p, size_t bytes) {
  Allocation a;
  return find_allocation(p, bytes, &a) && a.device == h->device;
}

template <typename T>
cublasStatus_t gemm_batched(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                            const T* alpha, const T* A, int lda, long long sa, const T* B, int ldb, long long sb,
                            const T* beta, T* C, int ldc, long long sc, int batches) {
  using S = Scalar<T>;
  using V = typename S::type;
  if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
  const int a_rows = ta == CUBLAS_OP_N ? m : k;
  const int b_rows = tb == CUBLAS_OP_N ? k : n;
  if (m < 0 || n < 0 || k < 0 || batches < 0 || lda < (a_rows > 1 ? a_rows : 1) ||
      ldb < (b_rows > 1 ? b_rows : 1) || ldc < (m > 1 ? m : 1) || alpha == nullptr || beta == nullptr)
    return CUBLAS_STATUS_INVALID_VALUE;
  if (m == 0 || n == 0 || batches == 0) return CUBLAS_STATUS_SUCCESS;
  if (sticky_error(h->device) != cudaSuccess) return CUBLAS_STATUS_EXECUTION_FAILED;
  const V a_scale = S::load(*alpha);
  const V b_scale = S::load(*beta);
  const int a_cols = ta == CUBLAS_OP_N ? k : m;
  const int b_cols = tb == CUBLAS_OP_N ? n : k;
  for (int batch = 0; batch < batches; ++batch) {
    const T* a = A + sa * batch;
    const T* b = B + sb * batch;
    T* c = C + sc * batch;
    const bool operands_ok = (k == 0 || (reachable(h, a, sizeof(T) * (size_t(lda) * (a_cols - 1) + a_rows)) &&
                                         reachable(h, b, sizeof(T) * (size_t(ldb) * (b_cols - 1) + b_rows)))) &&
                             reachable(h, c, sizeof(T) * (size_t(ldc) * (n - 1) + m));
    if (!operands_ok) {
      set_sticky_error(h->device, cudaErrorIllegalAddress);
      return CUBLAS_STATUS_EXECUTION_FAILED;
    }
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < m; ++i) {
        V sum{};
        for (int l = 0; l < k; ++l) {
          const V av = ta == CUBLAS_OP_N ? S::load(a[i + size_t(l) * lda])
                                         : conjugate_if(S::load(a[l + size_t(i) * lda]), ta == CUBLAS_OP_C);
          const V bv = tb == CUBLAS_OP_N ? S::load(b[l + size_t(j) * ldb])
                                         : conjugate_if(S::load(b[j + size_t(l) * ldb]), tb == CUBLAS_OP_C);
          sum += av * bv;
        }
        T& out = c[i + size_t(j) * ldc];
        const V scaled = a_scale * sum;
        S::store(out, b_scale == V{} ? scaled : scaled + b_scale * S::load(out));
      }
    }
  }
  return CUBLAS_STATUS_SUCCESS;
}

}  // namespace

void fail_next_cublas_creates(int n) { pending_create_failures = n; }

}  // namespace emulation
}  // namespace kelto

using kelto::emulation::gemm_batched;

cublasStatus_t cublasCreate(cublasHandle_t* handle) {
  if (handle == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
  if (kelto::emulation::pending_create_failures > 0) {
    --kelto::emulation::pending_create_failures;
    return CUBLAS_STATUS_NOT_INITIALIZED;
  }
  int device = 0;
  if (cudaGetDevice(&device) != cudaSuccess) return CUBLAS_STATUS_NOT_INITIALIZED;
  *handle = new kelto::emulation::BlasContext{device};
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasDestroy(cublasHandle_t handle) {
  if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
  delete handle;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetAtomicsMode(cublasHandle_t handle, cublasAtomicsMode_t mode) {
  if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
  handle->atomics = mode;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasGetAtomicsMode(cublasHandle_t handle, cublasAtomicsMode_t* mode) {
  if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
  if (mode == nullptr) return CUBLAS_STATUS_INVALID_VALUE;
  *mode = handle->atomics;
  return CUBLAS_STATUS_SUCCESS;
}

cublasStatus_t cublasSetStream(cublasHandle_t handle, cudaStream_t stream) {
  if (handle == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
  handle->stream = stream;
  return CUBLAS_STATUS_SUCCESS;
}

#define KELTO_EMULATED_GEMM(prefix, T)                                                                                \
  cublasStatus_t cublas##prefix##gemm(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n,     \
                                      int k, const T* alpha, const T* A, int lda, const T* B, int ldb,               \
                                      const T* beta, T* C, int ldc) {                                                \
    return gemm_batched<T>(h, ta, tb, m, n, k, alpha, A, lda, 0, B, ldb, 0, beta, C, ldc, 0, 1);                     \
  }                                                                                                                   \
  cublasStatus_t cublas##prefix##gemmStridedBatched(                                                                  \
      cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k, const T* alpha, const T* A, \
      int lda, long long sa, const T* B, int ldb, long long sb, const T* beta, T* C, int ldc, long long sc,          \
      int batches) {                                                                                                  \
    return gemm_batched<T>(h, ta, tb, m, n, k, alpha, A, lda, sa, B, ldb, sb, beta, C, ldc, sc, batches);            \
  }

KELTO_EMULATED_GEMM(S, float)
KELTO_EMULATED_GEMM(D, double)
KELTO_EMULATED_GEMM(C, cuComplex)
KELTO_EMULATED_GEMM(Z, cuDoubleComplex)
