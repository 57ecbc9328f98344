#pragma once
// The sums of the simulator's one-pass read-outs, shared by the host loops and
// the GPU kernels so both devices add the same terms in the same order and give
// the same bits. Rows hold 2^n values, wire 0 the most significant bit.
#include <cstdint>

#include "hardware/elementwise/blocked_sum.h"
#include "utils/host_device.h"

namespace kelto {
namespace element {

// Lanes of the one-wire expectation's sums, of the wire probabilities' bins
// (at most) and of the density matrices' dot products.
constexpr int kReadoutLaneBits = 3;
constexpr int kReadoutLanes = 1 << kReadoutLaneBits;

// The total of lanes[0, kReadoutLanes) in lane order; with bit >= 0 only the
// lanes whose bit `bit` equals `value`.
template <typename R>
KELTO_HOST_DEVICE R lane_total(const R* lanes, int bit, int value) {
  R total = 0;
  for (int lane = 0; lane < kReadoutLanes; ++lane)
    if (bit < 0 || ((lane >> bit) & 1) == value) total += lanes[lane];
  return total;
}

// sum0 and sum1 of split_sums from its lanes: with q below the lanes' bits,
// bit q is the lane's own bit (one set of lanes, split here).
template <typename R>
KELTO_HOST_DEVICE void split_totals(const R* lanes0, const R* lanes1, int q, R* sum0, R* sum1) {
  if (q < kReadoutLaneBits) {
    *sum0 = lane_total(lanes0, q, 0);
    *sum1 = lane_total(lanes0, q, 1);
    return;
  }
  *sum0 = lane_total(lanes0, -1, 0);
  *sum1 = lane_total(lanes1, -1, 0);
}

// The sums of a row's probabilities with bit q of the index 0 and 1: lane l
// takes the states x = l mod kReadoutLanes in ascending order.
template <typename R>
KELTO_HOST_DEVICE void split_sums(const R* p, int64_t size, int q, R* sum0, R* sum1) {
  if (size < kReadoutLanes) {
    R s0 = 0, s1 = 0;
    for (int64_t x = 0; x < size; ++x) ((x >> q) & 1 ? s1 : s0) += p[x];
    *sum0 = s0;
    *sum1 = s1;
    return;
  }
  R lanes0[kReadoutLanes] = {}, lanes1[kReadoutLanes] = {};
  if (q < kReadoutLaneBits) {
    for (int64_t x0 = 0; x0 < size; x0 += kReadoutLanes) {
      KELTO_LANES_SIMD
      for (int lane = 0; lane < kReadoutLanes; ++lane) lanes0[lane] += p[x0 + lane];
    }
  } else {
    for (int64_t x0 = 0; x0 < size; x0 += kReadoutLanes) {
      R* lanes = (x0 >> q) & 1 ? lanes1 : lanes0;
      KELTO_LANES_SIMD
      for (int lane = 0; lane < kReadoutLanes; ++lane) lanes[lane] += p[x0 + lane];
    }
  }
  split_totals(lanes0, lanes1, q, sum0, sum1);
}

// One lane of split_sums on its own (a GPU thread each), for a row of at least
// kReadoutLanes states: its two sums, as split_totals takes them.
template <typename R>
KELTO_HOST_DEVICE void split_sums_lane(const R* p, int64_t size, int q, int lane, R* lane0, R* lane1) {
  R s0 = 0, s1 = 0;
  if (q < kReadoutLaneBits) {
    for (int64_t x0 = 0; x0 < size; x0 += kReadoutLanes) s0 += p[x0 + lane];
  } else {
    for (int64_t x0 = 0; x0 < size; x0 += kReadoutLanes) {
      const R value = p[x0 + lane];
      if ((x0 >> q) & 1) {
        s1 += value;
      } else {
        s0 += value;
      }
    }
  }
  *lane0 = s0;
  *lane1 = s1;
}

// The probability of value x of a row: |a|^2 of an amplitude (interleaved real
// and imaginary parts), or the real value itself.
template <typename R>
KELTO_HOST_DEVICE R probability(const R* v, int64_t x, bool amplitudes) {
  if (!amplitudes) return v[x];
  const R re = v[2 * x], im = v[2 * x + 1];
  return re * re + im * im;
}

// The bins of wire probabilities add up in double, one set of bins per lane
// (state x in lane x mod lanes, ascending), the lanes added in order. Few bins
// take neighbouring states one after another, and the lanes keep those
// additions from waiting on each other; many bins need no lanes.
KELTO_HOST_DEVICE inline int64_t probability_lanes(int64_t bins, int num_wires) {
  const int64_t states = int64_t(1) << num_wires;
  if (bins > 512) return 1;
  return states < kReadoutLanes ? states : kReadoutLanes;
}

// Adds term t of u conj(v) to (*sr, *si); u and v give re(t) and im(t).
template <typename U, typename V>
KELTO_HOST_DEVICE void add_conj_product(const U& u, const V& v, int64_t t, double* sr, double* si) {
  const double a = u.re(t), b = u.im(t), c = v.re(t), e = v.im(t);
  *sr += a * c + b * e;
  *si += b * c - a * e;
}

// sum over t in [0, patterns) of u(t) conj(v(t)) in double, term t in lane
// t mod kReadoutLanes, the lanes added in order.
template <typename U, typename V>
KELTO_HOST_DEVICE void dot_conj(const U& u, const V& v, int64_t patterns, double* out_re, double* out_im) {
  double sr[kReadoutLanes] = {}, si[kReadoutLanes] = {};
  int64_t t0 = 0;
  for (; t0 + kReadoutLanes <= patterns; t0 += kReadoutLanes) {
    KELTO_LANES_SIMD
    for (int lane = 0; lane < kReadoutLanes; ++lane) add_conj_product(u, v, t0 + lane, &sr[lane], &si[lane]);
  }
  for (int lane = 0; t0 + lane < patterns; ++lane) add_conj_product(u, v, t0 + lane, &sr[lane], &si[lane]);
  *out_re = lane_total(sr, -1, 0);
  *out_im = lane_total(si, -1, 0);
}

// Stores entry (r, c), r <= c, of a Hermitian rho [d, d] (interleaved parts) and
// its mirror (c, r), in this order: the diagonal keeps the mirror's -si.
template <typename R>
KELTO_HOST_DEVICE void store_hermitian_pair(R* rho, int64_t d, int64_t r, int64_t c, double sr, double si) {
  rho[2 * (r * d + c)] = static_cast<R>(sr);
  rho[2 * (r * d + c) + 1] = static_cast<R>(si);
  rho[2 * (c * d + r)] = static_cast<R>(sr);
  rho[2 * (c * d + r) + 1] = static_cast<R>(-si);
}

// Entry (r, c) of H = G + G^H for the gradient [d, d] g of rho = A A^H (rho
// takes its gradient from both factors); g interleaves real and imaginary parts.
template <typename R>
KELTO_HOST_DEVICE void hermitian_grad(const R* g, int64_t d, int64_t r, int64_t c, R* hr, R* hi) {
  *hr = g[2 * (r * d + c)] + g[2 * (c * d + r)];
  *hi = g[2 * (r * d + c) + 1] - g[2 * (c * d + r) + 1];
}

}  // namespace element
}  // namespace kelto
