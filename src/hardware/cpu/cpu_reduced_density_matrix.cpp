// A row is read a chunk of traced patterns at a time: the chunk's amplitudes
// are gathered into planes of contiguous traced patterns per kept pattern;
// each entry of rho's upper triangle is a dot product over those planes,
// summed in double in a fixed lane order (chunks are whole lane groups, so
// every lane adds its terms as one pass over the row would), one row per
// thread, so any thread count gives the same bits and a read-out needs a fixed
// amount beside its result.
#include "hardware/cpu/cpu_reduced_density_matrix.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hardware/elementwise/readout_sums.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"
#include "utils/region_errors.h"

namespace {

using kelto::element::kReadoutLanes;

// Traced patterns per chunk: a multiple of the lane count.
constexpr int kChunkBits = 12;
constexpr int64_t kChunkPatterns = int64_t(1) << kChunkBits;

// The basis index of kept bits r with the traced bits 0 (kept_at[r]), and of
// traced bits t with the kept bits 0 (traced(t)); x(r, t) is their sum.
struct Offsets {
  std::vector<int64_t> kept_at, traced_low, traced_high;
  int low_bits = 0;
  int64_t patterns = 1;

  Offsets(const std::vector<int64_t>& kept, int n) {
    std::vector<bool> is_kept(static_cast<size_t>(n), false);
    for (int64_t w : kept) is_kept[static_cast<size_t>(w)] = true;
    std::vector<int> traced;
    for (int w = 0; w < n; ++w)
      if (!is_kept[static_cast<size_t>(w)]) traced.push_back(w);
    kept_at = spread(std::vector<int>(kept.begin(), kept.end()), n);
    // A pattern's low bits belong to the last traced wires, its high bits to the first.
    const int nt = static_cast<int>(traced.size());
    low_bits = std::min(nt, kChunkBits);
    traced_high = spread(std::vector<int>(traced.begin(), traced.end() - low_bits), n);
    traced_low = spread(std::vector<int>(traced.end() - low_bits, traced.end()), n);
    patterns = int64_t(1) << nt;
  }

  int64_t traced(int64_t t) const {
    return traced_high[static_cast<size_t>(t >> low_bits)] | traced_low[static_cast<size_t>(t & ((int64_t(1) << low_bits) - 1))];
  }

  // For each pattern p of len(wires) bits (wires[0] the most significant), the
  // basis index carrying those bits on those wires.
  static std::vector<int64_t> spread(const std::vector<int>& wires, int n) {
    const int k = static_cast<int>(wires.size());
    std::vector<int64_t> at(size_t(1) << k, 0);
    for (int64_t p = 0; p < static_cast<int64_t>(at.size()); ++p)
      for (int m = 0; m < k; ++m)
        if ((p >> (k - 1 - m)) & 1) at[static_cast<size_t>(p)] |= int64_t(1) << (n - 1 - wires[static_cast<size_t>(m)]);
    return at;
  }
};

// Traced patterns [t0, t0 + len) of a row as planes: re[r * kChunkPatterns + j],
// im[...] the amplitude of kept bits r and traced bits t0 + j.
template <typename R>
void gather_planes(const R* row, const Offsets& off, int64_t t0, int64_t len, R* re, R* im) {
  const int64_t d = static_cast<int64_t>(off.kept_at.size());
  for (int64_t r = 0; r < d; ++r) {
    const R* at = row + 2 * off.kept_at[r];
    R* pr = re + r * kChunkPatterns;
    R* pi = im + r * kChunkPatterns;
    for (int64_t j = 0; j < len; ++j) {
      const int64_t x = off.traced(t0 + j);
      pr[j] = at[2 * x];
      pi[j] = at[2 * x + 1];
    }
  }
}

// One kept pattern's plane of a chunk.
template <typename R>
struct Plane {
  const R* re_part;
  const R* im_part;
  R re(int64_t t) const { return re_part[t]; }
  R im(int64_t t) const { return im_part[t]; }
};

// Adds terms [0, len) of u conj(v) to the lanes, term j in lane j mod lanes
// (the chunk starts a lane group), as element::dot_conj adds them.
template <typename U, typename V>
void add_conj_products(const U& u, const V& v, int64_t len, double* sr, double* si) {
  int64_t j = 0;
  for (; j + kReadoutLanes <= len; j += kReadoutLanes) {
    KELTO_LANES_SIMD
    for (int lane = 0; lane < kReadoutLanes; ++lane) kelto::element::add_conj_product(u, v, j + lane, &sr[lane], &si[lane]);
  }
  for (int lane = 0; j + lane < len; ++lane) kelto::element::add_conj_product(u, v, j + lane, &sr[lane], &si[lane]);
}

template <typename R>
void density_matrices(Tensor* state, const std::vector<int64_t>& kept, int n, Tensor* out) {
  const R* a = static_cast<const R*>(state->getRawData());
  R* o = static_cast<R*>(out->getRawData());
  const int64_t rows = state->shape[0], size = state->shape[1];
  const Offsets off(kept, n);
  const int64_t d = static_cast<int64_t>(off.kept_at.size());
  const int64_t patterns = off.patterns, pairs = d * (d + 1) / 2;
  const int threads = kelto::engine_threads_for(state->numel * d);
  kelto::RegionErrors errors;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    // A chunk's planes and every upper-triangle entry's lanes, made by the first
    // row a thread takes.
    std::vector<R> re, im;
    std::vector<double> sr, si;
#pragma omp for schedule(dynamic)
    for (int64_t b = 0; b < rows; ++b) errors.run([&] {
      re.resize(static_cast<size_t>(d * kChunkPatterns));
      im.resize(static_cast<size_t>(d * kChunkPatterns));
      sr.assign(static_cast<size_t>(pairs * kReadoutLanes), 0.0);
      si.assign(static_cast<size_t>(pairs * kReadoutLanes), 0.0);
      for (int64_t t0 = 0; t0 < patterns; t0 += kChunkPatterns) {
        const int64_t len = std::min(kChunkPatterns, patterns - t0);
        gather_planes(a + 2 * b * size, off, t0, len, re.data(), im.data());
        int64_t pair = 0;
        for (int64_t r = 0; r < d; ++r) {
          for (int64_t c = r; c < d; ++c, ++pair) {
            add_conj_products(Plane<R>{re.data() + r * kChunkPatterns, im.data() + r * kChunkPatterns},
                              Plane<R>{re.data() + c * kChunkPatterns, im.data() + c * kChunkPatterns}, len,
                              sr.data() + pair * kReadoutLanes, si.data() + pair * kReadoutLanes);
          }
        }
      }
      R* dst = o + 2 * b * d * d;
      // rho is Hermitian: the upper triangle is summed, the lower one mirrored.
      int64_t pair = 0;
      for (int64_t r = 0; r < d; ++r) {
        for (int64_t c = r; c < d; ++c, ++pair) {
          const double total_re = kelto::element::lane_total(sr.data() + pair * kReadoutLanes, -1, 0);
          const double total_im = kelto::element::lane_total(si.data() + pair * kReadoutLanes, -1, 0);
          kelto::element::store_hermitian_pair(dst, d, r, c, total_re, total_im);
        }
      }
    });
  }
  errors.rethrow();
}

template <typename R>
void density_matrices_grad(Tensor* out_grad, Tensor* state, const std::vector<int64_t>& kept, int n, Tensor* grad) {
  const R* g = static_cast<const R*>(out_grad->getRawData());
  const R* a = static_cast<const R*>(state->getRawData());
  R* out = static_cast<R*>(grad->getRawData());
  const int64_t rows = state->shape[0], size = state->shape[1];
  const Offsets off(kept, n);
  const int64_t d = static_cast<int64_t>(off.kept_at.size());
  const int64_t patterns = off.patterns;
  const int threads = kelto::engine_threads_for(state->numel * d);
  kelto::RegionErrors errors;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    // A chunk's planes and one output plane, made by the first row a thread takes.
    std::vector<R> re, im, out_re, out_im;
#pragma omp for schedule(dynamic)
    for (int64_t b = 0; b < rows; ++b) errors.run([&] {
      re.resize(static_cast<size_t>(d * kChunkPatterns));
      im.resize(static_cast<size_t>(d * kChunkPatterns));
      out_re.resize(static_cast<size_t>(kChunkPatterns));
      out_im.resize(static_cast<size_t>(kChunkPatterns));
      const R* gm = g + 2 * b * d * d;
      R* dst = out + 2 * b * size;
      for (int64_t t0 = 0; t0 < patterns; t0 += kChunkPatterns) {
        const int64_t len = std::min(kChunkPatterns, patterns - t0);
        gather_planes(a + 2 * b * size, off, t0, len, re.data(), im.data());
        for (int64_t r = 0; r < d; ++r) {
          std::fill(out_re.begin(), out_re.begin() + len, R(0));
          std::fill(out_im.begin(), out_im.begin() + len, R(0));
          for (int64_t c = 0; c < d; ++c) {
            R hr, hi;
            kelto::element::hermitian_grad(gm, d, r, c, &hr, &hi);
            const R* ur = re.data() + c * kChunkPatterns;
            const R* ui = im.data() + c * kChunkPatterns;
#pragma omp simd
            for (int64_t j = 0; j < len; ++j) {
              out_re[j] += hr * ur[j] - hi * ui[j];
              out_im[j] += hr * ui[j] + hi * ur[j];
            }
          }
          R* at = dst + 2 * off.kept_at[r];
          for (int64_t j = 0; j < len; ++j) {
            const int64_t x = off.traced(t0 + j);
            at[2 * x] = out_re[j];
            at[2 * x + 1] = out_im[j];
          }
        }
      }
    });
  }
  errors.rethrow();
}

constexpr const char* kNotComplexState = "reduced density matrices need complex64 or complex128 states";

}  // namespace

void cpu_reduced_density_matrices_templates(Tensor* state, const std::vector<int64_t>& kept, int num_wires,
                                            Tensor* out) {
  kelto::dispatch_complex_parts_or_refuse(state->dtype, kNotComplexState, [&](auto tag) {
    density_matrices<typename decltype(tag)::type>(state, kept, num_wires, out);
  });
}

void cpu_reduced_density_matrices_grad_templates(Tensor* out_grad, Tensor* state, const std::vector<int64_t>& kept,
                                                 int num_wires, Tensor* grad) {
  kelto::dispatch_complex_parts_or_refuse(state->dtype, kNotComplexState, [&](auto tag) {
    density_matrices_grad<typename decltype(tag)::type>(out_grad, state, kept, num_wires, grad);
  });
}
