/*
 * Copies, overwrites and accumulates elements addressed by integer index tensors, and lists the
 * coordinates of non-zero elements. An indexing kernel resolves the element type once through
 * by_dtype, then hands a small body to a walker that turns index values into flat offsets:
 * for_each_tuple for blocks of K elements, walk_axis_index for single elements along an axis. Both
 * walkers run serially in index order, so for repeated indices the last write stays and
 * accumulated gradients add up. Outputs are allocated by the caller, except the result of
 * cpu_nonzero_dtypes.
 */
#include "hardware/cpu/cpu_indexing.h"

#include <stdexcept>
#include <type_traits>

#include "hardware/cpu/cpu_accumulate.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/convert.h"
#include "utils/error.h"

namespace {

// The cast is unchecked: T has to be the element type the buffer really holds.
template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// Element width is all the index kernels need for copies; accumulation needs
// the element type.
template <typename F>
void by_dtype(Tensor* t, F&& f) {
  // Dispatch looks at this one tensor, so the other data tensors of a kernel must share its dtype.
  // Index tensors are read in a fixed integer type instead.
  kelto::dispatch_dtype_or_throw(t->dtype, f);
}

}  // namespace

int64_t adv_indexing_offset(const int32_t* indices, int N, int M, const std::vector<int64_t>& mshape,
                            const std::vector<int32_t>& strides, int k) {
  int64_t offset = 0;
  for (int d = 0; d < M; ++d) {
    const int64_t extent = mshape[d];
    // Adding extent first maps an index in [-extent, extent) into [0, extent). With mshape {3, 4},
    // strides {4, 1}, N = 2 and indices {2, 0, -1, 1}, tuple 0 reads 2 and -1, which become 2 and
    // 3, so the offset is 2 * 4 + 3 * 1 = 11.
    const int64_t r = (extent + indices[static_cast<int64_t>(d) * N + k]) % extent;
    offset += static_cast<int64_t>(strides[d]) * r;
  }
  return offset;
}

namespace {

// Calls body(offset of tuple k, packed position of tuple k) in tuple order.
template <typename F>
void for_each_tuple(int N, int M, int K, const std::vector<int64_t>& mshape, const std::vector<int32_t>& strides,
                    Tensor* indices, F&& body) {
  const int32_t* idx = static_cast<const int32_t*>(indices->getRawData());
  int64_t packed = 0;
  for (int k = 0; k < N; ++k) {
    body(adv_indexing_offset(idx, N, M, mshape, strides, k), packed);
    // Packed blocks lie end to end in tuple order, wherever the tuples point in the full tensor.
    packed += K;
  }
}

}  // namespace

void cpu_adv_indexing_templates(Tensor* full, int N, int M, int K, std::vector<int64_t>& mshape,
                                std::vector<int32_t>& strides, Tensor* indices, Tensor* packed) {
  by_dtype(full, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = data_of<T>(full);
    T* dst = data_of<T>(packed);
    for_each_tuple(N, M, K, mshape, strides, indices, [&](int64_t offset, int64_t pos) {
      for (int e = 0; e < K; ++e) dst[pos + e] = src[offset + e];
    });
  });
}

void cpu_set_adv_indexing_templates_impl(Tensor* full, int N, int M, int K, std::vector<int64_t>& mshape,
                                         std::vector<int32_t>& strides, Tensor* indices, Tensor* packed) {
  by_dtype(full, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* dst = data_of<T>(full);
    const T* src = data_of<T>(packed);
    for_each_tuple(N, M, K, mshape, strides, indices, [&](int64_t offset, int64_t pos) {
      for (int e = 0; e < K; ++e) dst[offset + e] = src[pos + e];
    });
  });
}

void cpu_adv_indexing_grad_templates_impl(Tensor* packed_grad, int N, int M, int K, std::vector<int64_t>& mshape,
                                          std::vector<int32_t>& strides, Tensor* indices, Tensor* full_grad) {
  by_dtype(packed_grad, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(packed_grad);
    T* dst = data_of<T>(full_grad);
    for_each_tuple(N, M, K, mshape, strides, indices, [&](int64_t offset, int64_t pos) {
      // Adding rather than assigning lets repeated tuples sum their gradients. Nothing here clears
      // full_grad, so it must hold valid starting values.
      for (int e = 0; e < K; ++e) kelto::accumulate_into(dst[offset + e], g[pos + e]);
    });
  });
}

void cpu_set_adv_indexing_grad_templates_impl(Tensor* full_grad, int N, int M, int K, std::vector<int64_t>& mshape,
                                              std::vector<int32_t>& strides, Tensor* indices, Tensor* packed_grad) {
  // The assignment stored packed element k * K + e at offset + e of tuple k, so its gradient is a
  // plain read from that same place.
  cpu_adv_indexing_templates(full_grad, N, M, K, mshape, strides, indices, packed_grad);
}

// axis must already lie in [0, rank). Shape {2, 3, 4, 5} with axis 1 gives {2, 3, 20}; an axis at
// either end leaves the product on that side at 1.
std::vector<int64_t> GetFlatShapeForGatherCPU(const std::vector<int64_t>& shape, int axis) {
  int64_t outer = 1, inner = 1;
  for (int d = 0; d < axis; ++d) outer *= shape[d];
  for (size_t d = axis + 1; d < shape.size(); ++d) inner *= shape[d];
  return {outer, shape[axis], inner};
}

namespace {

// The (outer, axis, inner) coordinates of flat position j of a tensor viewed
// as [outer, extent, inner].
struct Flat3 {
  int64_t extent, inner;
  // Inverse of offset(). With extent 3 and inner 4, j = 17 splits into o = 17 / 12 = 1, a = (17 /
  // 4) % 3 = 1 and i = 17 % 4 = 1, and offset(1, 1, 1) is (3 + 1) * 4 + 1 = 17.
  void split(int64_t j, int64_t& o, int64_t& a, int64_t& i) const {
    o = j / (extent * inner);
    a = (j / inner) % extent;
    i = j % inner;
  }
  int64_t offset(int64_t o, int64_t a, int64_t i) const { return (o * extent + a) * inner + i; }
};

Flat3 flat3(Tensor* t, int axis) {
  const std::vector<int64_t> f = GetFlatShapeForGatherCPU(t->shape, axis);
  return {f[1], f[2]};
}

// Negative values are refused here, not wrapped as in adv_indexing_offset.
void check_axis_index(int64_t c, int64_t extent, const char* message) {
  if (c < 0 || c >= extent) kelto::ErrorMsg(message);
}

// Walks the index tensor in order and calls body(j, offset) with the flat
// offset, in `data`, of index position j with its axis coordinate replaced by
// the index value. Every index value is checked before the first call, also
// for the gradients, which have no forward call of their own to vouch for it.
template <typename F>
void walk_axis_index(Tensor* data, Tensor* index, int axis, const char* message, F&& body) {
  // Each tensor gets its own geometry because the extents along the axis may differ. The o and i
  // coordinates carry over unchanged, so the shapes have to correspond on the other axes.
  const Flat3 d = flat3(data, axis), ix = flat3(index, axis);
  const int64_t* idx = data_of<int64_t>(index);
  const int64_t n = index->Size();
  for (int64_t j = 0; j < n; ++j) check_axis_index(idx[j], d.extent, message);
  for (int64_t j = 0; j < n; ++j) {
    int64_t o, a, i;
    ix.split(j, o, a, i);
    // For data of shape [2, 3], axis 1 and a [2, 2] index holding {2, 0, 1, 1}, j = 2 splits into
    // o = 1, i = 0, and index value 1 gives offset 1 * 3 + 1 = 4.
    body(j, d.offset(o, idx[j], i));
  }
}

const char* kGatherIndex = "Not valid index value for gather axis.";
const char* kScatterIndex = "Not valid index value for scatter axis.";

}  // namespace

void cpu_gather_templates(Tensor* input, Tensor* index, int axis, Tensor* output) {
  by_dtype(input, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = data_of<T>(input);
    T* dst = data_of<T>(output);
    walk_axis_index(input, index, axis, kGatherIndex, [&](int64_t j, int64_t p) { dst[j] = src[p]; });
  });
}

// The data of self is not read, just its dtype and shape. Positions that no index addresses keep
// what output already holds, so the caller must have put self's values there.
void cpu_scatter_templates(Tensor* self, Tensor* src, Tensor* index, int axis, Tensor* output) {
  by_dtype(self, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* s = data_of<T>(src);
    T* dst = data_of<T>(output);
    walk_axis_index(self, index, axis, kScatterIndex, [&](int64_t j, int64_t p) { dst[p] = s[j]; });
  });
}

void cpu_gather_grad_templates(Tensor* out_grad, Tensor* index, int axis, Tensor* input_grad) {
  by_dtype(out_grad, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(out_grad);
    T* dst = data_of<T>(input_grad);
    walk_axis_index(input_grad, index, axis, kGatherIndex,
                    [&](int64_t j, int64_t p) { kelto::accumulate_into(dst[p], g[j]); });
  });
}

// The flag changes what result is. For the source gradient it is laid out like index and is added
// to; for the self gradient it is laid out like grad and must already hold a copy of it, from
// which the overwritten positions are cleared.
void cpu_scatter_grad_templates(Tensor* grad, Tensor* index, Tensor* result, int axis, bool if_src_grad) {
  by_dtype(grad, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(grad);
    T* dst = data_of<T>(result);
    walk_axis_index(grad, index, axis, kScatterIndex, [&](int64_t j, int64_t p) {
      if (if_src_grad) {
        kelto::accumulate_into(dst[j], g[p]);  // the source gradient
      } else {
        dst[p] = T{};  // overwritten elements of self receive no gradient
      }
    });
  });
}

namespace {

template <typename T>
bool is_nonzero(const T& v) {
  if constexpr (kelto::is_complex_scalar<T>::value) {
    return !(v.real == 0) || !(v.imag == 0);  // NaN parts count as non-zero
  } else {
    // NaN is not equal to zero and so counts as non-zero, while -0.0 compares equal and does not.
    return !(v == 0);
  }
}

}  // namespace

Tensor* cpu_nonzero_dtypes(Tensor* input) {
  const std::vector<int64_t> shape = input->options->shape;
  const int64_t n = input->options->numel;
  const int32_t rank = input->options->ndim;
  if (rank < 1) kelto::ErrorMsg("nonzero() needs a tensor of at least one dimension.");
  // Flat positions are collected first because the row count of the result is unknown until the
  // scan ends.
  std::vector<int64_t> positions;
  by_dtype(input, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // bool is read as its stored byte
    using R = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;
    const R* v = static_cast<const R*>(input->getRawData());
    for (int64_t j = 0; j < n; ++j)
      if (is_nonzero(v[j])) positions.push_back(j);
  });
  // A tensor holds no zero extent, so there is no [0, rank] result.
  if (positions.empty()) kelto::ErrorMsg("nonzero() found no non-zero element in the tensor.");
  // Row-major strides turn a flat position back into coordinates: shape {2, 3, 4} gives {12, 4,
  // 1}, and position 17 becomes 17 / 12 = 1 with 5 left, 5 / 4 = 1 with 1 left, then 1.
  std::vector<int64_t> strides(rank, 1);
  for (int d = rank - 2; d >= 0; --d) strides[d] = strides[d + 1] * shape[d + 1];
  Tensor* result = new Tensor({static_cast<int64_t>(positions.size()), rank}, Tensor::option_code(5, input->device));
  int64_t* out = data_of<int64_t>(result);
  for (size_t r = 0; r < positions.size(); ++r) {
    int64_t rem = positions[r];
    for (int d = 0; d < rank; ++d) {
      out[r * rank + d] = rem / strides[d];
      rem %= strides[d];
    }
  }
  // The tensor was made with new and is returned as a raw pointer, so the caller has to release
  // it.
  return result;
}
