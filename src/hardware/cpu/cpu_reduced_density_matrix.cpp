// One pass over a row gathers its amplitudes into planes of contiguous traced
// patterns per kept pattern (a row fits in cache); each entry of rho's upper
// triangle is then a dot product over those planes, summed in double in a
// fixed lane order, one row per thread, so any thread count gives the same bits.
#include "hardware/cpu/cpu_reduced_density_matrix.h"

#include <cstdint>
#include <vector>

#include "hardware/elementwise/readout_sums.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"
#include "utils/region_errors.h"

namespace {

// The basis index of kept bits r with the traced bits 0 (kept_at[r]), and of
// traced bits t with the kept bits 0 (traced_at[t]); x(r, t) is their sum.
struct Offsets {
  std::vector<int64_t> kept_at, traced_at;

  Offsets(const std::vector<int64_t>& kept, int n) {
    std::vector<bool> is_kept(static_cast<size_t>(n), false);
    for (int64_t w : kept) is_kept[static_cast<size_t>(w)] = true;
    std::vector<int> traced;
    for (int w = 0; w < n; ++w)
      if (!is_kept[static_cast<size_t>(w)]) traced.push_back(w);
    kept_at = spread(std::vector<int>(kept.begin(), kept.end()), n);
    traced_at = spread(traced, n);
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

// A row's amplitudes as planes: re[r * T + t], im[r * T + t] the amplitude of
// kept bits r and traced bits t, so every later loop runs over contiguous t.
template <typename R>
void gather_planes(const R* row, const Offsets& off, R* re, R* im) {
  const int64_t d = static_cast<int64_t>(off.kept_at.size());
  const int64_t patterns = static_cast<int64_t>(off.traced_at.size());
  for (int64_t r = 0; r < d; ++r) {
    const R* at = row + 2 * off.kept_at[r];
    R* pr = re + r * patterns;
    R* pi = im + r * patterns;
    for (int64_t t = 0; t < patterns; ++t) {
      pr[t] = at[2 * off.traced_at[t]];
      pi[t] = at[2 * off.traced_at[t] + 1];
    }
  }
}

// One kept pattern's plane of a row.
template <typename R>
struct Plane {
  const R* re_part;
  const R* im_part;
  R re(int64_t t) const { return re_part[t]; }
  R im(int64_t t) const { return im_part[t]; }
};

template <typename R>
void density_matrices(Tensor* state, const std::vector<int64_t>& kept, int n, Tensor* out) {
  const R* a = static_cast<const R*>(state->getRawData());
  R* o = static_cast<R*>(out->getRawData());
  const int64_t rows = state->shape[0], size = state->shape[1];
  const Offsets off(kept, n);
  const int64_t d = static_cast<int64_t>(off.kept_at.size());
  const int64_t patterns = static_cast<int64_t>(off.traced_at.size());
  const int threads = kelto::engine_threads_for(state->numel * d);
  kelto::RegionErrors errors;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    // A row's planes, made by the first row a thread takes.
    std::vector<R> re, im;
#pragma omp for schedule(dynamic)
    for (int64_t b = 0; b < rows; ++b) errors.run([&] {
      re.resize(static_cast<size_t>(size));
      im.resize(static_cast<size_t>(size));
      gather_planes(a + 2 * b * size, off, re.data(), im.data());
      R* dst = o + 2 * b * d * d;
      // rho is Hermitian: the upper triangle is summed, the lower one mirrored.
      for (int64_t r = 0; r < d; ++r) {
        for (int64_t c = r; c < d; ++c) {
          double sr, si;
          kelto::element::dot_conj(Plane<R>{re.data() + r * patterns, im.data() + r * patterns},
                                   Plane<R>{re.data() + c * patterns, im.data() + c * patterns}, patterns, &sr, &si);
          kelto::element::store_hermitian_pair(dst, d, r, c, sr, si);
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
  const int64_t patterns = static_cast<int64_t>(off.traced_at.size());
  const int threads = kelto::engine_threads_for(state->numel * d);
  kelto::RegionErrors errors;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    // A row's planes and one output plane, made by the first row a thread takes.
    std::vector<R> re, im, out_re, out_im;
#pragma omp for schedule(dynamic)
    for (int64_t b = 0; b < rows; ++b) errors.run([&] {
      re.resize(static_cast<size_t>(size));
      im.resize(static_cast<size_t>(size));
      out_re.resize(static_cast<size_t>(patterns));
      out_im.resize(static_cast<size_t>(patterns));
      const R* gm = g + 2 * b * d * d;
      gather_planes(a + 2 * b * size, off, re.data(), im.data());
      R* dst = out + 2 * b * size;
      for (int64_t r = 0; r < d; ++r) {
        std::fill(out_re.begin(), out_re.end(), R(0));
        std::fill(out_im.begin(), out_im.end(), R(0));
        for (int64_t c = 0; c < d; ++c) {
          R hr, hi;
          kelto::element::hermitian_grad(gm, d, r, c, &hr, &hi);
          const R* ur = re.data() + c * patterns;
          const R* ui = im.data() + c * patterns;
#pragma omp simd
          for (int64_t t = 0; t < patterns; ++t) {
            out_re[t] += hr * ur[t] - hi * ui[t];
            out_im[t] += hr * ui[t] + hi * ur[t];
          }
        }
        R* at = dst + 2 * off.kept_at[r];
        for (int64_t t = 0; t < patterns; ++t) {
          at[2 * off.traced_at[t]] = out_re[t];
          at[2 * off.traced_at[t] + 1] = out_im[t];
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
