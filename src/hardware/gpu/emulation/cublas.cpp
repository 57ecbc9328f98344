// The cuBLAS stand-in: GEMM in the operands' own precision, column-major,
// C = alpha op(A) op(B) + beta C, with C not read when beta is 0.
#include <atomic>
#include <complex>
#include <type_traits>

#include "hardware/gpu/emulation/cublas_api.h"
#include "hardware/gpu/emulation/emulated_device.h"
#include "hardware/gpu/emulation/emulation_control.h"
#include "hardware/cpu/cpu_gemm_small.h"
#include "tensor/complex_scalar.h"

namespace kelto {
namespace emulation {

// The object behind cublasHandle_t. The device is fixed when cublasCreate runs, so a later
// cudaSetDevice does not move an existing handle to another device.
struct BlasContext {
  int device;
  cublasAtomicsMode_t atomics = CUBLAS_ATOMICS_NOT_ALLOWED;
  // Kept as set by the caller; gemm_batched does not consult it, because the product is finished
  // before the call returns.
  cudaStream_t stream = nullptr;
};

namespace {

// How many of the coming cublasCreate calls are to fail; each failure uses up one.
std::atomic<int> pending_create_failures{0};

// Converts between the element as stored in memory and a type with arithmetic. Real types need no
// conversion, while the cuBLAS complex structs have no operators and go through std::complex.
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

// The engine's element of the same layout, which the product loop reads.
template <typename T>
struct EngineElement {
  using type = T;
};
// The operands are reinterpreted as this type rather than converted, so its size and member order
// must stay those of cuComplex.
template <>
struct EngineElement<cuComplex> {
  using type = complex_scalar::complex<float>;
};
template <>
struct EngineElement<cuDoubleComplex> {
  using type = complex_scalar::complex<double>;
};

// The whole range must lie inside one allocation owned by the handle's device. Memory of another
// device fails even if peer access is enabled, and so does pinned host memory.
bool reachable(const BlasContext* h, const void* p, size_t bytes) {
  Allocation a;
  return find_allocation(p, bytes, &a) && a.device == h->device;
}

// Whether every matrix of a strided batch lies in memory of the handle's
// device. One span covers them all when the stride is not negative; a batch
// that spans several allocations is checked matrix by matrix.
template <typename T>
bool batch_reachable(const BlasContext* h, const T* p, long long stride, int batches, size_t matrix_elements) {
  // The span runs from the first matrix to the end of the last: stride 6, 3 batches and 6 elements
  // per matrix give 6 * 2 + 6 = 18 elements. A negative stride must not get here, since the cast
  // to size_t would wrap.
  if (stride >= 0 && reachable(h, p, sizeof(T) * (size_t(stride) * (batches - 1) + matrix_elements))) return true;
  for (int batch = 0; batch < batches; ++batch)
    if (!reachable(h, p + stride * batch, sizeof(T) * matrix_elements)) return false;
  return true;
}

// Shared body of the plain and batched GEMM calls. It validates arguments, then the device state,
// then the memory, and only then computes, so a rejected call leaves C untouched.
template <typename T>
cublasStatus_t gemm_batched(cublasHandle_t h, cublasOperation_t ta, cublasOperation_t tb, int m, int n, int k,
                            const T* alpha, const T* A, int lda, long long sa, const T* B, int ldb, long long sb,
                            const T* beta, T* C, int ldc, long long sc, int batches) {
  using S = Scalar<T>;
  using V = typename S::type;
  using E = typename EngineElement<T>::type;
  if (h == nullptr) return CUBLAS_STATUS_NOT_INITIALIZED;
  // Rows as stored, before op is applied. With m = 2, k = 3 and A transposed, A is stored as 3 x
  // 2, so lda must be at least 3.
  const int a_rows = ta == CUBLAS_OP_N ? m : k;
  const int b_rows = tb == CUBLAS_OP_N ? k : n;
  if (m < 0 || n < 0 || k < 0 || batches < 0 || lda < (a_rows > 1 ? a_rows : 1) ||
      ldb < (b_rows > 1 ? b_rows : 1) || ldc < (m > 1 ? m : 1) || alpha == nullptr || beta == nullptr)
    return CUBLAS_STATUS_INVALID_VALUE;
  // k == 0 is deliberately not an early exit: the product is then an empty sum, but C must still
  // be scaled by beta.
  if (m == 0 || n == 0 || batches == 0) return CUBLAS_STATUS_SUCCESS;
  if (sticky_error(h->device) != cudaSuccess) return CUBLAS_STATUS_EXECUTION_FAILED;
  const V a_scale = S::load(*alpha);
  const V b_scale = S::load(*beta);
  const int a_cols = ta == CUBLAS_OP_N ? k : m;
  const int b_cols = tb == CUBLAS_OP_N ? n : k;
  // The last column needs no padding: lda = 4 with 3 rows and 2 columns takes 4 * 1 + 3 = 7
  // elements. With k == 0, A and B are not read, so their pointers are not checked.
  const bool operands_ok =
      (k == 0 || (batch_reachable(h, A, sa, batches, size_t(lda) * (a_cols - 1) + a_rows) &&
                  batch_reachable(h, B, sb, batches, size_t(ldb) * (b_cols - 1) + b_rows))) &&
      batch_reachable(h, C, sc, batches, size_t(ldc) * (n - 1) + m);
  if (!operands_ok) {
    // A bad operand poisons the device, as an illegal access does on real hardware: later calls on
    // it fail until clear_errors.
    set_sticky_error(h->device, cudaErrorIllegalAddress);
    return CUBLAS_STATUS_EXECUTION_FAILED;
  }
  // Column-major C(i, j) = sum over l of op(A)(i, l) op(B)(l, j) is the
  // row-major product C^T(j, i) = op(B)^T(j, l) op(A)^T(l, i), with C^T's
  // rows the columns of C.
  const cpu::MatrixLayout left = tb == CUBLAS_OP_N ? cpu::MatrixLayout{sb, ldb, 1} : cpu::MatrixLayout{sb, 1, ldb};
  const cpu::MatrixLayout right = ta == CUBLAS_OP_N ? cpu::MatrixLayout{sa, lda, 1} : cpu::MatrixLayout{sa, 1, lda};
  const auto store = [&](E& out, const E& sum) {
    T& slot = reinterpret_cast<T&>(out);
    V value;
    if constexpr (std::is_floating_point_v<E>) {
      value = sum;
    } else {
      value = V(sum.real, sum.imag);
    }
    const V scaled = a_scale * value;
    // Skipping the load when beta is 0 keeps NaN or uninitialised contents of C out of the result.
    // With alpha 2, beta 0.5, sum 3 and old value 4, the slot becomes 6 + 2 = 8.
    S::store(slot, b_scale == V{} ? scaled : scaled + b_scale * S::load(slot));
  };
  // B goes first and A second because the transposed product is computed; the shape is therefore n
  // rows by m columns, and each conjugation flag stays with its own operand.
  cpu::strided_products(reinterpret_cast<const E*>(B), left, tb == CUBLAS_OP_C, reinterpret_cast<const E*>(A), right,
                        ta == CUBLAS_OP_C, reinterpret_cast<E*>(C), cpu::MatrixLayout{sc, ldc, 1},
                        cpu::ProductShape{batches, n, m, k}, store);
  return CUBLAS_STATUS_SUCCESS;
}

}  // namespace

void fail_next_cublas_creates(int n) { pending_create_failures = n; }

}  // namespace emulation
}  // namespace kelto

using kelto::emulation::gemm_batched;

// On failure *handle is not written, so callers must test the status before using it.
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

// Frees the context, after which the caller must drop every copy of the handle.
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

// Generates both entry points for one element type. The plain form is a batch of one, so its
// strides of 0 are never stepped over.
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
