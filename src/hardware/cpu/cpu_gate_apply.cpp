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
#include "utils/region_errors.h"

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
// amplitudes worth a tile (below it a tile holds a whole sample's groups, and
// loops made for the last wires walk them). A thread takes tiles of about
// kTileGroups groups in all at a time: short runs (a middle wire) make small
// tiles, and one taken at a time would cost the team more in handing out than
// in work.
constexpr int64_t kTileGroups = 4096;
constexpr int64_t kShortestRun = 16;

// Any number of wires, group by group: the d amplitudes gathered, multiplied, scattered.
template <typename T>
void apply_groups(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads);

// The one-wire product of `count` pairs (a[j], b[j]) into (ya[j], yb[j]), the
// arrays holding real and imaginary parts side by side.
template <typename R>
inline void one_wire_pairs(const R* __restrict__ a, const R* __restrict__ b, R* __restrict__ ya,
                           R* __restrict__ yb, int64_t count, const R (&mr)[4], const R (&mi)[4]) {
#pragma omp simd
  for (int64_t j = 0; j < count; ++j) {
    const R ar = a[2 * j], ai = a[2 * j + 1], br = b[2 * j], bi = b[2 * j + 1];
    ya[2 * j] = (mr[0] * ar - mi[0] * ai) + (mr[1] * br - mi[1] * bi);
    ya[2 * j + 1] = (mr[0] * ai + mi[0] * ar) + (mr[1] * bi + mi[1] * br);
    yb[2 * j] = (mr[2] * ar - mi[2] * ai) + (mr[3] * br - mi[3] * bi);
    yb[2 * j + 1] = (mr[2] * ai + mi[2] * ar) + (mr[3] * bi + mi[3] * br);
  }
}

// The one-wire product over `groups` pairs laid out as blocks of 2^P first
// amplitudes followed by their 2^P partners (a wire among the last four but
// one); 2^P fixed, so each block's loop unrolls into vector steps.
template <int P, typename R>
inline void one_wire_short_runs(const R* x, R* y, int64_t groups, const R (&mr)[4], const R (&mi)[4]) {
  constexpr int64_t kRun = int64_t(1) << P;
  for (int64_t c = 0; c < groups / kRun; ++c) {
    const R* a = x + 4 * kRun * c;
    R* ya = y + 4 * kRun * c;
    one_wire_pairs(a, a + 2 * kRun, ya, ya + 2 * kRun, kRun, mr, mi);
  }
}

// The two-wire product of `count` groups: in[m][Step * j] is amplitude m of
// group j (real and imaginary parts side by side), out[m][Step * j] its result.
template <int Step = 1, typename R>
inline void two_wire_groups(const R* const (&in)[4], R* const (&out)[4], int64_t count, const R (&mr)[16],
                            const R (&mi)[16]) {
  const R* __restrict__ in0 = in[0];
  const R* __restrict__ in1 = in[1];
  const R* __restrict__ in2 = in[2];
  const R* __restrict__ in3 = in[3];
  R* __restrict__ out0 = out[0];
  R* __restrict__ out1 = out[1];
  R* __restrict__ out2 = out[2];
  R* __restrict__ out3 = out[3];
#define KELTO_GATE_ROW(r, dst)                                                                                   \
  {                                                                                                              \
    const R re = (((mr[4 * r] * ar0 - mi[4 * r] * ai0) + (mr[4 * r + 1] * ar1 - mi[4 * r + 1] * ai1)) +         \
                  (mr[4 * r + 2] * ar2 - mi[4 * r + 2] * ai2)) +                                                  \
                 (mr[4 * r + 3] * ar3 - mi[4 * r + 3] * ai3);                                                     \
    const R im = (((mr[4 * r] * ai0 + mi[4 * r] * ar0) + (mr[4 * r + 1] * ai1 + mi[4 * r + 1] * ar1)) +         \
                  (mr[4 * r + 2] * ai2 + mi[4 * r + 2] * ar2)) +                                                  \
                 (mr[4 * r + 3] * ai3 + mi[4 * r + 3] * ar3);                                                     \
    dst[2 * Step * j] = re;                                                                                      \
    dst[2 * Step * j + 1] = im;                                                                                  \
  }
#pragma omp simd
  for (int64_t j = 0; j < count; ++j) {
    const int64_t e = 2 * Step * j;
    const R ar0 = in0[e], ai0 = in0[e + 1], ar1 = in1[e], ai1 = in1[e + 1];
    const R ar2 = in2[e], ai2 = in2[e + 1], ar3 = in3[e], ai3 = in3[e + 1];
    KELTO_GATE_ROW(0, out0)
    KELTO_GATE_ROW(1, out1)
    KELTO_GATE_ROW(2, out2)
    KELTO_GATE_ROW(3, out3)
  }
#undef KELTO_GATE_ROW
}

// The real and imaginary parts of a sample's d x d matrix, apart.
template <typename T, typename R, int DD>
inline void split_matrix(const T* m, R (&mr)[DD], R (&mi)[DD]) {
  for (int e = 0; e < DD; ++e) {
    mr[e] = m[e].real;
    mi[e] = m[e].imag;
  }
}

// One wire: pairs of amplitudes a stride apart, the tight loop of most gates.
// The pairs are walked in tiles of consecutive groups, so the inner loop runs
// over two contiguous runs (the vector unit takes them) and the tiles share
// the threads however the wire splits the state.
template <typename T>
void apply_one_wire(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads) {
  using R = decltype(T().real);
  const int p = g.wire_bits[0];
  const int64_t stride = int64_t(1) << p;
  // Short runs (the three wires before the last): a tile of groups is still one
  // sample's, walked in blocks of runs of a fixed length.
  const bool short_runs = p > 0 && stride < kShortestRun;
  const int64_t longest = short_runs || p == 0 ? g.groups_per_sample : stride;
  const int64_t tile = longest < kTileGroups ? longest : kTileGroups;
  const int64_t tiles = g.groups / tile;
  const int64_t tiles_per_piece = kTileGroups / tile;
#pragma omp parallel for schedule(dynamic, tiles_per_piece) num_threads(threads) if (threads > 1)
  for (int64_t q = 0; q < tiles; ++q) {
    const int64_t t0 = q * tile;
    R mr[4], mi[4];
    split_matrix(mats + g.sample(t0) * mat_stride, mr, mi);
    if (p == 0) {
      // The last wire: each pair is two neighbouring amplitudes, so the tile
      // is one contiguous run the vector unit takes four reals at a time.
      const R* __restrict__ xr = reinterpret_cast<const R*>(x + 2 * t0);
      R* __restrict__ yr = reinterpret_cast<R*>(y + 2 * t0);
#pragma omp simd
      for (int64_t j = 0; j < tile; ++j) {
        const R ar = xr[4 * j], ai = xr[4 * j + 1], br = xr[4 * j + 2], bi = xr[4 * j + 3];
        yr[4 * j] = (mr[0] * ar - mi[0] * ai) + (mr[1] * br - mi[1] * bi);
        yr[4 * j + 1] = (mr[0] * ai + mi[0] * ar) + (mr[1] * bi + mi[1] * br);
        yr[4 * j + 2] = (mr[2] * ar - mi[2] * ai) + (mr[3] * br - mi[3] * bi);
        yr[4 * j + 3] = (mr[2] * ai + mi[2] * ar) + (mr[3] * bi + mi[3] * br);
      }
      continue;
    }
    if (short_runs) {
      // The tile's amplitudes are one contiguous block of runs, S of the
      // pair's first amplitudes then S of its second, with S fixed per kernel.
      const R* xr = reinterpret_cast<const R*>(x + 2 * t0);
      R* yr = reinterpret_cast<R*>(y + 2 * t0);
      if (p == 1) {
        one_wire_short_runs<1>(xr, yr, tile, mr, mi);
      } else if (p == 2) {
        one_wire_short_runs<2>(xr, yr, tile, mr, mi);
      } else {
        one_wire_short_runs<3>(xr, yr, tile, mr, mi);
      }
      continue;
    }
    const int64_t i0 = ((t0 >> p) << (p + 1)) | (t0 & (stride - 1));
    one_wire_pairs(reinterpret_cast<const R*>(x + i0), reinterpret_cast<const R*>(x + i0 + stride),
                   reinterpret_cast<R*>(y + i0), reinterpret_cast<R*>(y + i0 + stride), tile, mr, mi);
  }
}

// The pointers to amplitude m of the group whose first amplitude is `base`.
template <typename T, typename R = decltype(T().real)>
struct GroupColumns {
  const R* in[4];
  R* out[4];
  GroupColumns(const T* x, T* y, int64_t base, const int64_t (&offsets)[4]) {
    for (int m = 0; m < 4; ++m) {
      in[m] = reinterpret_cast<const R*>(x + base + offsets[m]);
      out[m] = reinterpret_cast<R*>(y + base + offsets[m]);
    }
  }
};

// Two-wire groups [t0, t0 + count) whose lower gate bit is 3: runs of 8
// consecutive groups, each a contiguous run of every amplitude m; the run
// length fixed, so each run's loop unrolls into vector steps.
template <typename T, typename R>
void two_wire_runs_of_eight(const T* x, T* y, const GateGroups& g, const int64_t (&offsets)[4], int64_t t0,
                            int64_t count, const R (&mr)[16], const R (&mi)[16]) {
  constexpr int64_t kRun = 8;
  for (int64_t t = t0; t < t0 + count; t += kRun) {
    const GroupColumns<T> c(x, y, g.base(t), offsets);
    two_wire_groups(c.in, c.out, kRun, mr, mi);
  }
}

// Two-wire groups [t0, t0 + count) whose lower gate bit is 0 and whose upper
// bit p1 leaves segments of 2^(p1 - 1) consecutive groups: each group's two
// pairs are neighbours, so a segment's groups step two amplitudes apart.
template <typename T, typename R>
void two_wire_neighbour_pairs(const T* x, T* y, const GateGroups& g, const int64_t (&offsets)[4], int64_t segment,
                              int64_t t0, int64_t count, const R (&mr)[16], const R (&mi)[16]) {
  const int64_t step = segment < count ? segment : count;
  for (int64_t t = t0; t < t0 + count; t += step) {
    const GroupColumns<T> c(x, y, g.base(t), offsets);
    two_wire_groups<2>(c.in, c.out, step, mr, mi);
  }
}

// Two-wire groups [t0, t0 + count) one by one, for runs too short to
// vectorize along: the four rows of the product go through the vector unit at
// once (the matrix held by columns, each amplitude broadcast). Each row's sum
// runs in the order of the loops along runs, so the bits are the same; the
// amplitudes are loaded one by one, as gathered loads are slow.
template <typename T, typename R>
void two_wire_group_rows(const T* x, T* y, const GateGroups& g, const int64_t (&offsets)[4], int64_t t0,
                         int64_t count, const R (&mr)[16], const R (&mi)[16]) {
  typedef R Rows __attribute__((vector_size(4 * sizeof(R))));
  Rows cr[4], ci[4];
  for (int j = 0; j < 4; ++j) {
    cr[j] = Rows{mr[j], mr[4 + j], mr[8 + j], mr[12 + j]};
    ci[j] = Rows{mi[j], mi[4 + j], mi[8 + j], mi[12 + j]};
  }
  for (int64_t t = t0; t < t0 + count; ++t) {
    const int64_t base = g.base(t);
    const T a0 = x[base + offsets[0]], a1 = x[base + offsets[1]];
    const T a2 = x[base + offsets[2]], a3 = x[base + offsets[3]];
    const Rows re = (((cr[0] * a0.real - ci[0] * a0.imag) + (cr[1] * a1.real - ci[1] * a1.imag)) +
                     (cr[2] * a2.real - ci[2] * a2.imag)) +
                    (cr[3] * a3.real - ci[3] * a3.imag);
    const Rows im = (((cr[0] * a0.imag + ci[0] * a0.real) + (cr[1] * a1.imag + ci[1] * a1.real)) +
                     (cr[2] * a2.imag + ci[2] * a2.real)) +
                    (cr[3] * a3.imag + ci[3] * a3.real);
    for (int i = 0; i < 4; ++i) y[base + offsets[i]] = T(re[i], im[i]);
  }
}

// Two wires: four amplitudes per group; tiles of consecutive groups run along
// the bits below the lower gate wire, four contiguous runs per tile (short
// runs: a whole sample's groups per tile, walked by the loops above).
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
  const int p0 = g.sorted_bits[0], p1 = g.sorted_bits[1];
  // Segments of consecutive groups between the upper gate bit's jumps.
  const int64_t segment = int64_t(1) << (p1 - 1);
#pragma omp parallel for schedule(dynamic, tiles_per_piece) num_threads(threads) if (threads > 1)
  for (int64_t q = 0; q < tiles; ++q) {
    const int64_t t0 = q * tile;
    R mr[16], mi[16];
    split_matrix(mats + g.sample(t0) * mat_stride, mr, mi);
    if (!short_runs) {
      const GroupColumns<T> c(x, y, g.base(t0), offsets);
      two_wire_groups(c.in, c.out, tile, mr, mi);
    } else if (p0 == 3) {
      two_wire_runs_of_eight(x, y, g, offsets, t0, tile, mr, mi);
    } else if (p0 == 0 && segment >= kShortestRun) {
      two_wire_neighbour_pairs(x, y, g, offsets, segment, t0, tile, mr, mi);
    } else {
      two_wire_group_rows(x, y, g, offsets, t0, tile, mr, mi);
    }
  }
}

template <typename T>
void apply_groups(const T* x, const T* mats, int64_t mat_stride, const GateGroups& g, T* y, int threads) {
  const int64_t d = g.dim;
  const std::vector<int64_t> offsets = group_offsets(g);
  const int64_t* off = offsets.data();
  kelto::RegionErrors errors;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::vector<T> column;
    errors.run([&] { column.resize(static_cast<size_t>(d)); });
#pragma omp for schedule(dynamic, 64)
    for (int64_t t = 0; t < g.groups; ++t) {
      errors.run([&] {
        const int64_t base = g.base(t);
        const T* m = mats + g.sample(t) * mat_stride;
        for (int64_t j = 0; j < d; ++j) column[static_cast<size_t>(j)] = x[base + off[j]];
        for (int64_t i = 0; i < d; ++i) {
          const T* row = m + i * d;
          T acc = row[0] * column[0];
          for (int64_t j = 1; j < d; ++j) acc += row[j] * column[static_cast<size_t>(j)];
          y[base + off[i]] = acc;
        }
      });
    }
  }
  errors.rethrow();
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

// A one-wire chunk's sums for a wire whose pairs are 2^P (below the lane
// count) apart: each run of L groups starts a block, and group c * 2^P + j of
// it, lane c * 2^P + j, pairs amplitudes c * 2^(P+1) + j and that plus 2^P.
template <int P, typename T, typename R, int L>
void short_stride_chunk(const T* go, const T* x, int64_t first, int64_t last, R (&s)[8][L]) {
  constexpr int kRun = 1 << P;
  for (int64_t t0 = first; t0 < last; t0 += L) {
    const T* gb = go + 2 * t0;
    const T* xb = x + 2 * t0;
    for (int c = 0; c < L / kRun; ++c) {
      for (int j = 0; j < kRun; ++j) {
        const int a = 2 * kRun * c + j, b = a + kRun;
        add_pair_products(s, kRun * c + j, gb[a].real, gb[a].imag, gb[b].real, gb[b].imag, xb[a].real, xb[a].imag,
                          xb[b].real, xb[b].imag);
      }
    }
  }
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
  } else if (stride < L && (last - first) % L == 0) {
    // The last wires: L consecutive groups are L / stride whole blocks of
    // `stride` first amplitudes and their partners, each group in its lane.
    if (p == 0) {
      short_stride_chunk<0>(go, x, first, last, s);
    } else if (p == 1) {
      short_stride_chunk<1>(go, x, first, last, s);
    } else {
      short_stride_chunk<2>(go, x, first, last, s);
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
  kelto::RegionErrors errors;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::vector<T> gcol, xcol;
    errors.run([&] {
      gcol.resize(static_cast<size_t>(d));
      xcol.resize(static_cast<size_t>(d));
    });
#pragma omp for schedule(dynamic)
    for (int64_t c = 0; c < chunks; ++c) {
      errors.run([&] {
        T* acc = partials.data() + c * dd;
        if (g.k == 1) return one_wire_chunk(go, x, g, c * chunk, (c + 1) * chunk, acc);
        for (int64_t t = c * chunk; t < (c + 1) * chunk; ++t) {
          const int64_t base = g.base(t);
          for (int64_t j = 0; j < d; ++j) {
            gcol[static_cast<size_t>(j)] = go[base + off[j]];
            xcol[static_cast<size_t>(j)] = complex_scalar::conj(x[base + off[j]]);
          }
          for (int64_t i = 0; i < d; ++i)
            for (int64_t j = 0; j < d; ++j) acc[i * d + j] += gcol[static_cast<size_t>(i)] * xcol[static_cast<size_t>(j)];
        }
      });
    }
  }
  errors.rethrow();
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

constexpr const char* kNotComplexState = "a gate applies to complex64 or complex128 states only";

}  // namespace

void cpu_gate_apply_templates(Tensor* state, Tensor* matrix, const GateGroups& groups, bool per_sample,
                              bool adjoint, Tensor* out) {
  kelto::dispatch_complex_or_refuse(state->dtype, kNotComplexState, [&](auto tag) {
    apply<typename decltype(tag)::type>(state, matrix, groups, per_sample, adjoint, out);
  });
}

void cpu_gate_apply_matrix_grad_templates(Tensor* out_grad, Tensor* state, const GateGroups& groups, bool per_sample,
                                          Tensor* grad) {
  kelto::dispatch_complex_or_refuse(state->dtype, kNotComplexState, [&](auto tag) {
    matrix_grad<typename decltype(tag)::type>(out_grad, state, groups, per_sample, grad);
  });
}
