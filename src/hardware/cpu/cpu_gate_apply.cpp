// One pass over the state per gate: each group of d amplitudes is read once,
// multiplied by its sample's matrix and written once, with no permuted copy
// of the state and no broadcast of a shared matrix.
#include "hardware/cpu/cpu_gate_apply.h"

#include <cstdint>
#include <vector>

#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"
#include "utils/error.h"

namespace {

using kelto::element::GateGroups;

std::vector<int64_t> group_offsets(const GateGroups& g) {
  std::vector<int64_t> offsets(static_cast<size_t>(g.dim));
  for (int64_t m = 0; m < g.dim; ++m) offsets[static_cast<size_t>(m)] = g.offset(m);
  return offsets;
}

// The matrices the loops multiply by: the given ones, or their conjugate
// transposes for the adjoint (d x d per matrix, small beside the state).
template <typename T>
std::vector<T> effective_matrices(const T* m, int64_t count, int64_t d, bool adjoint) {
  std::vector<T> out(m, m + count * d * d);
  if (!adjoint) return out;
  for (int64_t s = 0; s < count; ++s) {
    const T* src = m + s * d * d;
    T* dst = out.data() + s * d * d;
    for (int64_t i = 0; i < d; ++i)
      for (int64_t j = 0; j < d; ++j) dst[i * d + j] = complex_scalar::conj(src[j * d + i]);
  }
  return out;
}

// One wire: pairs of amplitudes a stride apart, the tight loop of most gates.
template <typename T>
void apply_one_wire(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads) {
  const int p = g.wire_bits[0];
  const int64_t stride = int64_t(1) << p;
  const int64_t low_mask = stride - 1;
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
  for (int64_t t = 0; t < g.groups; ++t) {
    const int64_t i0 = ((t >> p) << (p + 1)) | (t & low_mask);
    const int64_t i1 = i0 + stride;
    const T* m = mats + g.sample(t) * mat_stride;
    const T a = x[i0];
    const T b = x[i1];
    y[i0] = m[0] * a + m[1] * b;
    y[i1] = m[2] * a + m[3] * b;
  }
}

template <typename T>
void apply_many_wires(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads) {
  const int64_t d = g.dim;
  const std::vector<int64_t> offsets = group_offsets(g);
  const int64_t* off = offsets.data();
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::vector<T> column(static_cast<size_t>(d));
#pragma omp for schedule(static)
    for (int64_t t = 0; t < g.groups; ++t) {
      const int64_t base = g.base(t);
      const T* m = mats + g.sample(t) * mat_stride;
      for (int64_t j = 0; j < d; ++j) column[static_cast<size_t>(j)] = x[base + off[j]];
      for (int64_t i = 0; i < d; ++i) {
        const T* row = m + i * d;
        T acc = row[0] * column[0];
        for (int64_t j = 1; j < d; ++j) acc += row[j] * column[static_cast<size_t>(j)];
        y[base + off[i]] = acc;
      }
    }
  }
}

template <typename T>
void apply(Tensor* state, Tensor* matrix, const GateGroups& g, bool per_sample, bool adjoint, Tensor* out) {
  const int64_t d = g.dim;
  const int64_t count = per_sample ? matrix->shape[0] : 1;
  const std::vector<T> mats = effective_matrices(static_cast<const T*>(matrix->getRawData()), count, d, adjoint);
  const int64_t mat_stride = per_sample ? d * d : 0;
  const T* x = static_cast<const T*>(state->getRawData());
  T* y = static_cast<T*>(out->getRawData());
  const int threads = kelto::engine_threads_for(state->numel);
  if (g.k == 1) {
    apply_one_wire(x, mats.data(), mat_stride, g, y, threads);
  } else {
    apply_many_wires(x, mats.data(), mat_stride, g, y, threads);
  }
}

// Partial sums over fixed chunks of groups (never crossing a sample), then the
// chunks added in order: the same bits on any number of threads.
template <typename T>
void matrix_grad(Tensor* out_grad, Tensor* state, const GateGroups& g, bool per_sample, Tensor* grad) {
  const int64_t d = g.dim;
  const int64_t dd = d * d;
  const int64_t chunk = kelto::element::gate_chunk_groups(g);
  const int64_t chunks = g.groups / chunk;
  const std::vector<int64_t> offsets = group_offsets(g);
  const int64_t* off = offsets.data();
  const T* go = static_cast<const T*>(out_grad->getRawData());
  const T* x = static_cast<const T*>(state->getRawData());
  std::vector<T> partials(static_cast<size_t>(chunks * dd));
  const int threads = kelto::engine_threads_for(state->numel);
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::vector<T> gcol(static_cast<size_t>(d)), xcol(static_cast<size_t>(d));
#pragma omp for schedule(static)
    for (int64_t c = 0; c < chunks; ++c) {
      T* acc = partials.data() + c * dd;
      for (int64_t t = c * chunk; t < (c + 1) * chunk; ++t) {
        const int64_t base = g.base(t);
        for (int64_t j = 0; j < d; ++j) {
          gcol[static_cast<size_t>(j)] = go[base + off[j]];
          xcol[static_cast<size_t>(j)] = complex_scalar::conj(x[base + off[j]]);
        }
        for (int64_t i = 0; i < d; ++i)
          for (int64_t j = 0; j < d; ++j) acc[i * d + j] += gcol[static_cast<size_t>(i)] * xcol[static_cast<size_t>(j)];
      }
    }
  }
  T* out = static_cast<T*>(grad->getRawData());
  const int64_t chunks_per_matrix = per_sample ? g.groups_per_sample / chunk : chunks;
  const int64_t matrices = chunks / chunks_per_matrix;
  for (int64_t s = 0; s < matrices; ++s) {
    T* dst = out + s * dd;
    for (int64_t e = 0; e < dd; ++e) dst[e] = T(0);
    for (int64_t c = s * chunks_per_matrix; c < (s + 1) * chunks_per_matrix; ++c) {
      const T* src = partials.data() + c * dd;
      for (int64_t e = 0; e < dd; ++e) dst[e] += src[e];
    }
  }
}

template <typename F>
void dispatch_complex(int64_t dtype, F&& f) {
  if (dtype == kelto::kComplex64) {
    f(kelto::type_tag<complex_scalar::complex<float>>{});
  } else if (dtype == kelto::kComplex128) {
    f(kelto::type_tag<complex_scalar::complex<double>>{});
  } else {
    kelto::ErrorMsg("a gate applies to complex64 or complex128 states only");
  }
}

}  // namespace

void cpu_gate_apply_templates(Tensor* state, Tensor* matrix, const GateGroups& groups, bool per_sample,
                              bool adjoint, Tensor* out) {
  dispatch_complex(state->dtype, [&](auto tag) {
    apply<typename decltype(tag)::type>(state, matrix, groups, per_sample, adjoint, out);
  });
}

void cpu_gate_apply_matrix_grad_templates(Tensor* out_grad, Tensor* state, const GateGroups& groups, bool per_sample,
                                          Tensor* grad) {
  dispatch_complex(state->dtype, [&](auto tag) {
    matrix_grad<typename decltype(tag)::type>(out_grad, state, groups, per_sample, grad);
  });
}
