// One pass over the state per gate: each group of d amplitudes is read once,
// multiplied by its sample's matrix and written once, with no permuted copy
// of the state and no broadcast of a shared matrix. Above the serial limit the
// team takes tiles as its threads come free (every output is computed alone,
// so the schedule never changes a bit), and a thread that lost its core on a
// busy machine does not hold the call up.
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

// Groups taken together in a tile, and the shortest run of consecutive
// amplitudes worth a tile (below it the groups are visited one by one). A
// thread takes tiles of about kTileGroups groups in all at a time: short runs
// (a middle wire) make small tiles, and one taken at a time would cost the
// team more in handing out than in work.
constexpr int64_t kTileGroups = 4096;
constexpr int64_t kShortestRun = 16;

// Any number of wires, group by group: the d amplitudes gathered, multiplied, scattered.
template <typename T>
void apply_groups(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads);

// One wire: pairs of amplitudes a stride apart, the tight loop of most gates.
// The pairs are walked in tiles of consecutive groups, so the inner loop runs
// over two contiguous runs (the vector unit takes them) and the tiles share
// the threads however the wire splits the state.
template <typename T>
void apply_one_wire(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads) {
  using R = decltype(T().real);
  const int p = g.wire_bits[0];
  const int64_t stride = int64_t(1) << p;
  // Short runs (the last wires): a tile of groups is still one sample's, but
  // its pairs are found one by one.
  const bool short_runs = stride < kShortestRun;
  const int64_t longest = short_runs ? g.groups_per_sample : stride;
  const int64_t tile = longest < kTileGroups ? longest : kTileGroups;
  const int64_t tiles = g.groups / tile;
  const int64_t tiles_per_piece = kTileGroups / tile;
#pragma omp parallel for schedule(dynamic, tiles_per_piece) num_threads(threads) if (threads > 1)
  for (int64_t q = 0; q < tiles; ++q) {
    const int64_t t0 = q * tile;
    const T* m = mats + g.sample(t0) * mat_stride;
    const R m0r = m[0].real, m0i = m[0].imag, m1r = m[1].real, m1i = m[1].imag;
    const R m2r = m[2].real, m2i = m[2].imag, m3r = m[3].real, m3i = m[3].imag;
    if (p == 0) {
      // The last wire: each pair is two neighbouring amplitudes, so the tile
      // is one contiguous run the vector unit takes four reals at a time.
      const R* __restrict__ xr = reinterpret_cast<const R*>(x + 2 * t0);
      R* __restrict__ yr = reinterpret_cast<R*>(y + 2 * t0);
#pragma omp simd
      for (int64_t j = 0; j < tile; ++j) {
        const R ar = xr[4 * j], ai = xr[4 * j + 1], br = xr[4 * j + 2], bi = xr[4 * j + 3];
        yr[4 * j] = (m0r * ar - m0i * ai) + (m1r * br - m1i * bi);
        yr[4 * j + 1] = (m0r * ai + m0i * ar) + (m1r * bi + m1i * br);
        yr[4 * j + 2] = (m2r * ar - m2i * ai) + (m3r * br - m3i * bi);
        yr[4 * j + 3] = (m2r * ai + m2i * ar) + (m3r * bi + m3i * br);
      }
      continue;
    }
    if (short_runs) {
      const R* __restrict__ xr = reinterpret_cast<const R*>(x);
      R* __restrict__ yr = reinterpret_cast<R*>(y);
      for (int64_t t = t0; t < t0 + tile; ++t) {
        const int64_t a = 2 * (((t >> p) << (p + 1)) | (t & (stride - 1)));
        const int64_t b = a + 2 * stride;
        const R ar = xr[a], ai = xr[a + 1], br = xr[b], bi = xr[b + 1];
        yr[a] = (m0r * ar - m0i * ai) + (m1r * br - m1i * bi);
        yr[a + 1] = (m0r * ai + m0i * ar) + (m1r * bi + m1i * br);
        yr[b] = (m2r * ar - m2i * ai) + (m3r * br - m3i * bi);
        yr[b + 1] = (m2r * ai + m2i * ar) + (m3r * bi + m3i * br);
      }
      continue;
    }
    const int64_t i0 = ((t0 >> p) << (p + 1)) | (t0 & (stride - 1));
    const R* __restrict__ a = reinterpret_cast<const R*>(x + i0);
    const R* __restrict__ b = reinterpret_cast<const R*>(x + i0 + stride);
    R* __restrict__ ya = reinterpret_cast<R*>(y + i0);
    R* __restrict__ yb = reinterpret_cast<R*>(y + i0 + stride);
#pragma omp simd
    for (int64_t j = 0; j < tile; ++j) {
      const R ar = a[2 * j], ai = a[2 * j + 1], br = b[2 * j], bi = b[2 * j + 1];
      ya[2 * j] = (m0r * ar - m0i * ai) + (m1r * br - m1i * bi);
      ya[2 * j + 1] = (m0r * ai + m0i * ar) + (m1r * bi + m1i * br);
      yb[2 * j] = (m2r * ar - m2i * ai) + (m3r * br - m3i * bi);
      yb[2 * j + 1] = (m2r * ai + m2i * ar) + (m3r * bi + m3i * br);
    }
  }
}

// Two wires: four amplitudes per group; tiles of consecutive groups run along
// the bits below the lower gate wire, four contiguous runs per tile (short
// runs: the groups of a tile one by one, at offsets from the tile's first).
template <typename T>
void apply_two_wires(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads) {
  using R = decltype(T().real);
  const int64_t run = int64_t(1) << g.sorted_bits[0];
  const bool short_runs = run < kShortestRun;
  const int64_t longest = short_runs ? g.groups_per_sample : run;
  const int64_t tile = longest < kTileGroups ? longest : kTileGroups;
  const int64_t tiles = g.groups / tile;
  const int64_t tiles_per_piece = kTileGroups / tile;
  int64_t offsets[4];
  for (int64_t m = 0; m < 4; ++m) offsets[m] = g.offset(m);
#pragma omp parallel for schedule(dynamic, tiles_per_piece) num_threads(threads) if (threads > 1)
  for (int64_t q = 0; q < tiles; ++q) {
    const int64_t t0 = q * tile;
    const int64_t base = g.base(t0);
    const T* m = mats + g.sample(t0) * mat_stride;
    R mr[16], mi[16];
    for (int e = 0; e < 16; ++e) {
      mr[e] = m[e].real;
      mi[e] = m[e].imag;
    }
    const R* __restrict__ in0 = reinterpret_cast<const R*>(x + base + offsets[0]);
    const R* __restrict__ in1 = reinterpret_cast<const R*>(x + base + offsets[1]);
    const R* __restrict__ in2 = reinterpret_cast<const R*>(x + base + offsets[2]);
    const R* __restrict__ in3 = reinterpret_cast<const R*>(x + base + offsets[3]);
    R* __restrict__ out0 = reinterpret_cast<R*>(y + base + offsets[0]);
    R* __restrict__ out1 = reinterpret_cast<R*>(y + base + offsets[1]);
    R* __restrict__ out2 = reinterpret_cast<R*>(y + base + offsets[2]);
    R* __restrict__ out3 = reinterpret_cast<R*>(y + base + offsets[3]);
#define KELTO_GATE_ROW(r, out)                                                                                   \
  {                                                                                                              \
    const R re = (((mr[4 * r] * ar0 - mi[4 * r] * ai0) + (mr[4 * r + 1] * ar1 - mi[4 * r + 1] * ai1)) +         \
                  (mr[4 * r + 2] * ar2 - mi[4 * r + 2] * ai2)) +                                                  \
                 (mr[4 * r + 3] * ar3 - mi[4 * r + 3] * ai3);                                                     \
    const R im = (((mr[4 * r] * ai0 + mi[4 * r] * ar0) + (mr[4 * r + 1] * ai1 + mi[4 * r + 1] * ar1)) +         \
                  (mr[4 * r + 2] * ai2 + mi[4 * r + 2] * ar2)) +                                                  \
                 (mr[4 * r + 3] * ai3 + mi[4 * r + 3] * ar3);                                                     \
    out[2 * j] = re;                                                                                             \
    out[2 * j + 1] = im;                                                                                         \
  }
    if (short_runs) {
      for (int64_t t = t0; t < t0 + tile; ++t) {
        const int64_t j = g.base(t) - base;
        const R ar0 = in0[2 * j], ai0 = in0[2 * j + 1], ar1 = in1[2 * j], ai1 = in1[2 * j + 1];
        const R ar2 = in2[2 * j], ai2 = in2[2 * j + 1], ar3 = in3[2 * j], ai3 = in3[2 * j + 1];
        KELTO_GATE_ROW(0, out0)
        KELTO_GATE_ROW(1, out1)
        KELTO_GATE_ROW(2, out2)
        KELTO_GATE_ROW(3, out3)
      }
      continue;
    }
#pragma omp simd
    for (int64_t j = 0; j < tile; ++j) {
      const R ar0 = in0[2 * j], ai0 = in0[2 * j + 1], ar1 = in1[2 * j], ai1 = in1[2 * j + 1];
      const R ar2 = in2[2 * j], ai2 = in2[2 * j + 1], ar3 = in3[2 * j], ai3 = in3[2 * j + 1];
      KELTO_GATE_ROW(0, out0)
      KELTO_GATE_ROW(1, out1)
      KELTO_GATE_ROW(2, out2)
      KELTO_GATE_ROW(3, out3)
    }
#undef KELTO_GATE_ROW
  }
}

template <typename T>
void apply_groups(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads) {
  const int64_t d = g.dim;
  const std::vector<int64_t> offsets = group_offsets(g);
  const int64_t* off = offsets.data();
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::vector<T> column(static_cast<size_t>(d));
#pragma omp for schedule(dynamic, 64)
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
  const int threads = kelto::engine_threads_for_stream(state->numel);
  if (g.k == 1) {
    apply_one_wire(x, mats.data(), mat_stride, g, y, threads);
  } else if (g.k == 2) {
    apply_two_wires(x, mats.data(), mat_stride, g, y, threads);
  } else {
    apply_groups(x, mats.data(), mat_stride, g, y, threads);
  }
}

// Lane l's share of the four sums g_i * conj(x_j) of one amplitude pair, real and
// imaginary parts apart.
template <typename R, int L>
inline void add_pair_products(R (&s)[8][L], int l, R g0r, R g0i, R g1r, R g1i, R x0r, R x0i, R x1r, R x1i) {
  s[0][l] += g0r * x0r + g0i * x0i;
  s[1][l] += g0i * x0r - g0r * x0i;
  s[2][l] += g0r * x1r + g0i * x1i;
  s[3][l] += g0i * x1r - g0r * x1i;
  s[4][l] += g1r * x0r + g1i * x0i;
  s[5][l] += g1i * x0r - g1r * x0i;
  s[6][l] += g1r * x1r + g1i * x1i;
  s[7][l] += g1i * x1r - g1r * x1i;
}

// The four sums of one wire's chunk, each in kGateGradLanes lanes (group t in
// lane (t - first) mod kGateGradLanes, the lanes added in order at the end),
// so the vector unit takes consecutive groups; each step adds g_i * conj(x_j)
// exactly as the complex product would.
template <typename T>
void one_wire_chunk(const T* go, const T* x, const GateGroups& g, int64_t first, int64_t last, T* acc) {
  using R = decltype(T().real);
  constexpr int L = kelto::element::kGateGradLanes;
  const int p = g.wire_bits[0];
  const int64_t stride = int64_t(1) << p;
  R s[8][L] = {};
  if (stride >= L && (last - first) % L == 0) {
    for (int64_t t0 = first; t0 < last; t0 += L) {
      const int64_t i0 = ((t0 >> p) << (p + 1)) | (t0 & (stride - 1));
      const R* __restrict__ ga = reinterpret_cast<const R*>(go + i0);
      const R* __restrict__ gb = reinterpret_cast<const R*>(go + i0 + stride);
      const R* __restrict__ xa = reinterpret_cast<const R*>(x + i0);
      const R* __restrict__ xb = reinterpret_cast<const R*>(x + i0 + stride);
#pragma omp simd
      for (int l = 0; l < L; ++l) {
        const R g0r = ga[2 * l], g0i = ga[2 * l + 1], g1r = gb[2 * l], g1i = gb[2 * l + 1];
        const R x0r = xa[2 * l], x0i = xa[2 * l + 1], x1r = xb[2 * l], x1i = xb[2 * l + 1];
        add_pair_products(s, l, g0r, g0i, g1r, g1i, x0r, x0i, x1r, x1i);
      }
    }
  } else {
    for (int64_t t = first; t < last; ++t) {
      const int l = static_cast<int>((t - first) % L);
      const int64_t i0 = ((t >> p) << (p + 1)) | (t & (stride - 1));
      const int64_t i1 = i0 + stride;
      const R g0r = go[i0].real, g0i = go[i0].imag, g1r = go[i1].real, g1i = go[i1].imag;
      const R x0r = x[i0].real, x0i = x[i0].imag, x1r = x[i1].real, x1i = x[i1].imag;
      add_pair_products(s, l, g0r, g0i, g1r, g1i, x0r, x0i, x1r, x1i);
    }
  }
  for (int e = 0; e < 4; ++e) {
    R re = 0, im = 0;
    for (int l = 0; l < L; ++l) {
      re += s[2 * e][l];
      im += s[2 * e + 1][l];
    }
    acc[e] = T(re, im);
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
  const int threads = kelto::engine_threads_for_stream(state->numel);
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::vector<T> gcol(static_cast<size_t>(d)), xcol(static_cast<size_t>(d));
#pragma omp for schedule(dynamic)
    for (int64_t c = 0; c < chunks; ++c) {
      T* acc = partials.data() + c * dd;
      if (g.k == 1) {
        one_wire_chunk(go, x, g, c * chunk, (c + 1) * chunk, acc);
        continue;
      }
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
