// Matrix products over Eigen: row-major tensor buffers are used in place
// through row-major maps, and the transpose flags select transposed views.
#include "hardware/cpu/cpu_linalg.h"

#include <Eigen/Core>
#include <string>

#include "hardware/cpu/eigen_complex.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

template <typename T>
using RowMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
template <typename T>
using MatrixView = Eigen::Map<RowMatrix<T>>;
template <typename T>
using ConstMatrixView = Eigen::Map<const RowMatrix<T>>;

// Eigen forms the product in a temporary before writing C, so C may alias A
// or B.
template <typename T, typename X, typename Y>
void store_product(MatrixView<T>& c, const X& a, const Y& b, bool accumulate) {
  if (accumulate) {
    c += a * b;
  } else {
    c = a * b;
  }
}

template <typename T>
void gemm(const ConstMatrixView<T>& a, bool ta, const ConstMatrixView<T>& b, bool tb, MatrixView<T> c,
          bool accumulate) {
  if (!ta && !tb) {
    store_product(c, a, b, accumulate);
  } else if (!ta) {
    store_product(c, a, b.transpose(), accumulate);
  } else if (!tb) {
    store_product(c, a.transpose(), b, accumulate);
  } else {
    store_product(c, a.transpose(), b.transpose(), accumulate);
  }
}

template <typename T>
void cpu_mult2D_templates_impl_naive(const T* A, const T* B, T* C, const std::vector<int64_t>& sa,
                                     const std::vector<int64_t>& sb, const std::vector<int64_t>& sc, int ta, int tb,
                                     int accumulate) {
  gemm<T>(ConstMatrixView<T>(A, sa[0], sa[1]), ta != 0, ConstMatrixView<T>(B, sb[0], sb[1]), tb != 0,
          MatrixView<T>(C, sc[0], sc[1]), accumulate != 0);
}

template <typename T>
void cpu_bmm_templates_impl_naive(const T* A, const T* B, T* C, int64_t batch, const std::vector<int64_t>& sa,
                                  const std::vector<int64_t>& sb, const std::vector<int64_t>& sc,
                                  const std::vector<int32_t>& da, const std::vector<int32_t>& db,
                                  const std::vector<int32_t>& dc, int ta, int tb) {
  for (int32_t k = 0; k < static_cast<int32_t>(batch); ++k) {
    gemm<T>(ConstMatrixView<T>(A + k * da[0], sa[1], sa[2]), ta != 0, ConstMatrixView<T>(B + k * db[0], sb[1], sb[2]),
            tb != 0, MatrixView<T>(C + k * dc[0], sc[1], sc[2]), false);
  }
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
    cpu_bmm_templates_impl_naive<T>(data_of<T>(A), data_of<T>(B), data_of<T>(C), batch, A->shape, B->shape, C->shape,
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
