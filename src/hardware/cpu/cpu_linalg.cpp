// Matrix products of tensors: dtype dispatch, and the batch loops over the
// small-matrix loop of cpu_gemm_small.h or the row-major products of cpu_gemm.h.
#include "hardware/cpu/cpu_linalg.h"

#include <string>

#include "hardware/cpu/cpu_gemm.h"
#include "hardware/cpu/cpu_gemm_small.h"
#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

template <typename T>
void cpu_mult2D_templates_impl_naive(const T* A, const T* B, T* C, const std::vector<int64_t>& sa,
                                     const std::vector<int64_t>& sb, const std::vector<int64_t>& sc, int ta, int tb,
                                     int accumulate) {
  kelto::cpu::row_major_gemm<T>(A, sa[0], sa[1], ta != 0, B, sb[0], sb[1], tb != 0, C, sc[0], sc[1], accumulate != 0);
}

// Small matrices go through one loop over the whole batch; larger ones are
// one library product each.
template <typename T>
void batched_products(const T* A, const T* B, T* C, int64_t batch, const std::vector<int64_t>& sa,
                      const std::vector<int64_t>& sb, const std::vector<int64_t>& sc,
                      const std::vector<int32_t>& da, const std::vector<int32_t>& db,
                      const std::vector<int32_t>& dc, int ta, int tb) {
  const int64_t m = sc[1], n = sc[2], k = ta != 0 ? sa[1] : sa[2];
  if (m * k <= kelto::cpu::kSmallMatrixElements && k * n <= kelto::cpu::kSmallMatrixElements) {
    // A stored [rows, cols] row-major reads op(A)(i, l) at i * cols + l, or
    // at l * cols + i when transposed.
    const kelto::cpu::MatrixLayout la = ta != 0 ? kelto::cpu::MatrixLayout{da[0], 1, sa[2]}
                                                : kelto::cpu::MatrixLayout{da[0], sa[2], 1};
    const kelto::cpu::MatrixLayout lb = tb != 0 ? kelto::cpu::MatrixLayout{db[0], 1, sb[2]}
                                                : kelto::cpu::MatrixLayout{db[0], sb[2], 1};
    kelto::cpu::strided_products(A, la, false, B, lb, false, C, kelto::cpu::MatrixLayout{dc[0], n, 1},
                                 kelto::cpu::ProductShape{batch, m, n, k}, [](T& out, const T& sum) { out = sum; });
    return;
  }
  // Several products share the team a product at a time (each runs on its
  // thread); a lone product spreads its own bands.
  const auto run = [&](int64_t first, int64_t last) {
    for (int64_t p = first; p < last; ++p) {
      kelto::cpu::row_major_gemm<T>(A + p * da[0], sa[1], sa[2], ta != 0, B + p * db[0], sb[1], sb[2], tb != 0,
                                    C + p * dc[0], sc[1], sc[2], false);
    }
  };
  kelto::for_chunks(batch, kelto::chunk_for(m * n * k), kelto::wanted_threads_for_products(batch * m * n * k), run);
}

template <typename F>
void dispatch_product_dtype(int64_t code, F&& f) {
  if (!kelto::dispatch_dtype(code, f)) kelto::ErrorMsg("Not valid dtype " + std::to_string(code));
}

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

void batched_product(Tensor* A, int ta, Tensor* B, int tb, Tensor* C, int64_t batch) {
  dispatch_product_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    batched_products<T>(data_of<T>(A), data_of<T>(B), data_of<T>(C), batch, A->shape, B->shape, C->shape,
                                    A->strides, B->strides, C->strides, ta, tb);
  });
}

}  // namespace

void cpu_mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate) {
  dispatch_product_dtype(A->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_mult2D_templates_impl_naive<T>(data_of<T>(A), data_of<T>(B), data_of<T>(C), A->shape, B->shape, C->shape,
                                       transA, transB, accumulate);
  });
}

void cpu_bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C) {
  batched_product(A, transA, B, transB, C, A->shape[0]);
}

void cpu_mult4D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C) {
  const int64_t b0 = A->shape[0];
  const int64_t b1 = A->shape[1];
  for (Tensor* t : {A, B, C}) t->reshape_({b0 * b1, t->shape[2], t->shape[3]});
  // Restore the four-dimensional shapes also when the product raises.
  struct Restore {
    Tensor* tensors[3];
    int64_t b0, b1;
    ~Restore() {
      for (Tensor* t : tensors) t->reshape_({b0, b1, t->shape[1], t->shape[2]});
    }
  } restore{{A, B, C}, b0, b1};
  batched_product(A, transA, B, transB, C, b0 * b1);
}

template <typename T>
void cpu_mult2D_templates_impl_for_conv(T* A, T* B, T* C, const std::vector<int64_t>& shapeA, const std::vector<int64_t>& shapeB,
                                        const std::vector<int64_t>& shapeC, int transA, int transB, int accumulate) {
  // A column-major [r, c] buffer is the row-major [c, r] transpose, so
  // C^T = op(B)^T · op(A)^T on the row-major views.
  const std::vector<int64_t> ra{shapeA[1], shapeA[0]};
  const std::vector<int64_t> rb{shapeB[1], shapeB[0]};
  const std::vector<int64_t> rc{shapeC[1], shapeC[0]};
  cpu_mult2D_templates_impl_naive<T>(B, A, C, rb, ra, rc, transB, transA, accumulate);
}

#define KELTO_INSTANTIATE_CONV_PRODUCT(T)                                                                           \
  template void cpu_mult2D_templates_impl_for_conv<T>(T*, T*, T*, const std::vector<int64_t>&, const std::vector<int64_t>&, \
                                                      const std::vector<int64_t>&, int, int, int);
KELTO_INSTANTIATE_CONV_PRODUCT(bool)
KELTO_INSTANTIATE_CONV_PRODUCT(uint8_t)
KELTO_INSTANTIATE_CONV_PRODUCT(int8_t)
KELTO_INSTANTIATE_CONV_PRODUCT(int16_t)
KELTO_INSTANTIATE_CONV_PRODUCT(int32_t)
KELTO_INSTANTIATE_CONV_PRODUCT(int64_t)
KELTO_INSTANTIATE_CONV_PRODUCT(float)
KELTO_INSTANTIATE_CONV_PRODUCT(double)
KELTO_INSTANTIATE_CONV_PRODUCT(complex_scalar::complex<float>)
KELTO_INSTANTIATE_CONV_PRODUCT(complex_scalar::complex<double>)
#undef KELTO_INSTANTIATE_CONV_PRODUCT
