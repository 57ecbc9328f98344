// One pass over a row: every basis state's probability added to the bin of its
// listed wires' bits. A bin index is the sum of two table entries, one for the
// low bits of the basis state and one for its block of low-bit states, so the
// inner loop does no bit arithmetic. Bins add up in double in a fixed order,
// one row per thread, so any thread count gives the same bits.
#include "hardware/cpu/cpu_wire_probability.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hardware/elementwise/readout_sums.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"

namespace {

using kelto::element::probability;

constexpr int kLowBits = 10;

// bins(x) = high[x >> low_bits] + low[x & (2^low_bits - 1)].
struct BinTables {
  int low_bits;
  std::vector<int64_t> low, high;

  BinTables(const std::vector<int64_t>& wires, int n) : low_bits(std::min(n, kLowBits)) {
    low.assign(int64_t(1) << low_bits, 0);
    high.assign(int64_t(1) << (n - low_bits), 0);
    const int k = static_cast<int>(wires.size());
    for (int m = 0; m < k; ++m) {
      const int q = n - 1 - static_cast<int>(wires[m]);  // the wire's bit in the basis index
      const int64_t bit = int64_t(1) << (k - 1 - m);     // its bit in the bin index
      std::vector<int64_t>& table = q < low_bits ? low : high;
      const int shift = q < low_bits ? q : q - low_bits;
      for (int64_t x = 0; x < static_cast<int64_t>(table.size()); ++x)
        if ((x >> shift) & 1) table[x] += bit;
    }
  }
};

template <typename R>
void probabilities(Tensor* values, const std::vector<int64_t>& wires, int n, bool amplitudes, Tensor* out) {
  const R* v = static_cast<const R*>(values->getRawData());
  R* o = static_cast<R*>(out->getRawData());
  const int64_t rows = values->shape[0], size = values->shape[1], bins = out->shape[1];
  const int64_t per_value = amplitudes ? 2 : 1;
  const BinTables t(wires, n);
  const int64_t block = int64_t(1) << t.low_bits;
  const int64_t lanes = kelto::element::probability_lanes(bins, n);
  const int threads = kelto::engine_threads_for(values->numel);
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::vector<double> acc(static_cast<size_t>(bins * lanes));
    std::vector<int64_t> low(t.low);
    for (int64_t j = 0; j < block; ++j) low[j] = low[j] * lanes + j % lanes;
#pragma omp for schedule(dynamic)
    for (int64_t b = 0; b < rows; ++b) {
      std::fill(acc.begin(), acc.end(), 0.0);
      const R* row = v + b * size * per_value;
      for (int64_t h = 0; h < size / block; ++h) {
        double* base = acc.data() + t.high[h] * lanes;
        const R* piece = row + h * block * per_value;
        for (int64_t j = 0; j < block; ++j) base[low[j]] += probability(piece, j, amplitudes);
      }
      for (int64_t i = 0; i < bins; ++i) {
        double total = 0;
        for (int64_t lane = 0; lane < lanes; ++lane) total += acc[i * lanes + lane];
        o[b * bins + i] = static_cast<R>(total);
      }
    }
  }
}

template <typename R>
void probabilities_grad(Tensor* out_grad, Tensor* values, const std::vector<int64_t>& wires, int n, bool amplitudes,
                        Tensor* grad) {
  const R* g = static_cast<const R*>(out_grad->getRawData());
  const R* v = static_cast<const R*>(values->getRawData());
  R* d = static_cast<R*>(grad->getRawData());
  const int64_t rows = values->shape[0], size = values->shape[1], bins = out_grad->shape[1];
  const BinTables t(wires, n);
  const int64_t block = int64_t(1) << t.low_bits;
  const int threads = kelto::engine_threads_for(values->numel);
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (threads > 1)
  for (int64_t b = 0; b < rows; ++b) {
    const R* grow = g + b * bins;
    for (int64_t h = 0; h < size / block; ++h) {
      const R* gbin = grow + t.high[h];
      const int64_t x0 = b * size + h * block;
      if (amplitudes) {
        // d|a|^2 = 2 a under the convention dL/dRe + i dL/dIm.
        for (int64_t j = 0; j < block; ++j) {
          const R scale = 2 * gbin[t.low[j]];
          d[2 * (x0 + j)] = scale * v[2 * (x0 + j)];
          d[2 * (x0 + j) + 1] = scale * v[2 * (x0 + j) + 1];
        }
      } else {
        for (int64_t j = 0; j < block; ++j) d[x0 + j] = gbin[t.low[j]];
      }
    }
  }
}

constexpr const char* kNotFloatingValues = "wire probabilities need float or complex values";

}  // namespace

void cpu_wire_probabilities_templates(Tensor* values, const std::vector<int64_t>& wires, int num_wires, Tensor* out) {
  kelto::dispatch_floating_parts_or_refuse(values->dtype, kNotFloatingValues, [&](auto tag, bool amplitudes) {
    probabilities<typename decltype(tag)::type>(values, wires, num_wires, amplitudes, out);
  });
}

void cpu_wire_probabilities_grad_templates(Tensor* out_grad, Tensor* values, const std::vector<int64_t>& wires,
                                           int num_wires, Tensor* grad) {
  kelto::dispatch_floating_parts_or_refuse(values->dtype, kNotFloatingValues, [&](auto tag, bool amplitudes) {
    probabilities_grad<typename decltype(tag)::type>(out_grad, values, wires, num_wires, amplitudes, grad);
  });
}
