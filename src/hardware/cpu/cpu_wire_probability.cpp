// One pass over a row: every basis state's probability added to the bin of its
// listed wires' bits. A bin index is the sum of two table entries, one for the
// low bits of the basis state and one for its block of low-bit states, so the
// inner loop does no bit arithmetic. Bins add up in double in a fixed order,
// a row (or a tile of a row's bins) per thread, so any thread count gives the
// same bits.
#include "hardware/cpu/cpu_wire_probability.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hardware/elementwise/readout_sums.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"
#include "utils/region_errors.h"

namespace {

using kelto::element::probability;

constexpr int kLowBits = 10;

// bins(x) = high[x >> low_bits] + low[x & (2^low_bits - 1)], each listed wire
// adding its bit of the bin index; `bit_of_wire[m]` is the bit of listed wire
// m, or -1 for a wire that adds none.
struct BinTables {
  int low_bits;
  std::vector<int64_t> low, high;

  BinTables(const std::vector<int64_t>& wires, const std::vector<int>& bit_of_wire, int n)
      : low_bits(std::min(n, kLowBits)) {
    low.assign(int64_t(1) << low_bits, 0);
    high.assign(int64_t(1) << (n - low_bits), 0);
    for (size_t m = 0; m < wires.size(); ++m) {
      if (bit_of_wire[m] < 0) continue;
      const int q = n - 1 - static_cast<int>(wires[m]);  // the wire's bit in the basis index
      const int64_t bit = int64_t(1) << bit_of_wire[m];
      std::vector<int64_t>& table = q < low_bits ? low : high;
      const int shift = q < low_bits ? q : q - low_bits;
      for (int64_t x = 0; x < static_cast<int64_t>(table.size()); ++x)
        if ((x >> shift) & 1) table[x] += bit;
    }
  }
};

// The bins of one thread at a time: at most this many, so a read-out of many
// wires keeps its result plus a fixed amount whatever the team size.
constexpr int kTileBinBits = 14;

// Many bins split into tiles: the listed wires of the highest basis bits are
// fixed per tile (a tile takes the states with those bits set to its own
// pattern, ascending), the others index the bins inside the tile. Every bin
// still adds its states in ascending order, so tiling moves no bits.
struct BinTiles {
  int fixed = 0;                         // wires fixed per tile
  std::vector<int64_t> fixed_high_bit;   // their bit of x >> low_bits
  std::vector<int64_t> fixed_bin_bit;    // their bit of the bin index
  std::vector<int> local_bit_of_wire;    // each listed wire's bit of the tile's bin, -1 when fixed
  std::vector<int> fixed_positions;      // the fixed wires' bit positions in the bin index, ascending
  int local_bits = 0;                    // a tile holds 2^local_bits bins
  int run_bits = 0;                      // a tile's bins lie in runs of 2^run_bits consecutive result bins

  BinTiles(const std::vector<int64_t>& wires, int n, int low_bits, bool tiled) {
    const int k = static_cast<int>(wires.size());
    std::vector<int> order(k);
    for (int m = 0; m < k; ++m) order[m] = m;
    // Smallest wire first: the highest basis bits.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return wires[a] < wires[b]; });
    fixed = tiled ? k - kTileBinBits : 0;
    std::vector<bool> is_fixed(k, false);
    for (int f = 0; f < fixed; ++f) {
      const int m = order[f];
      is_fixed[m] = true;
      fixed_high_bit.push_back(int64_t(1) << (n - 1 - static_cast<int>(wires[m]) - low_bits));
      fixed_bin_bit.push_back(int64_t(1) << (k - 1 - m));
      fixed_positions.push_back(k - 1 - m);
    }
    std::sort(fixed_positions.begin(), fixed_positions.end());
    local_bits = k - fixed;
    run_bits = fixed_positions.empty() ? local_bits : fixed_positions[0];
    local_bit_of_wire.assign(k, -1);
    int local = local_bits;
    for (int m = 0; m < k; ++m)
      if (!is_fixed[m]) local_bit_of_wire[m] = --local;
  }

  int64_t count() const { return int64_t(1) << fixed; }

  // Tile `tile`'s pattern of x >> low_bits and its part of the bin index.
  void pattern(int64_t tile, int64_t* high_bits, int64_t* bin_bits) const {
    *high_bits = 0;
    *bin_bits = 0;
    for (int f = 0; f < fixed; ++f) {
      if ((tile >> f) & 1) {
        *high_bits |= fixed_high_bit[f];
        *bin_bits += fixed_bin_bit[f];
      }
    }
  }

  // The result bin (without the tile's fixed bits) of a tile's bin `local`:
  // the local bits keep their order, a zero goes in at each fixed position.
  // Untiled this is `local` itself.
  int64_t bin_of_local(int64_t local) const {
    for (int p : fixed_positions) local = ((local >> p) << (p + 1)) | (local & ((int64_t(1) << p) - 1));
    return local;
  }
};

template <typename R>
void probabilities(Tensor* values, const std::vector<int64_t>& wires, int n, bool amplitudes, Tensor* out) {
  const R* v = static_cast<const R*>(values->getRawData());
  R* o = static_cast<R*>(out->getRawData());
  const int64_t rows = values->shape[0], size = values->shape[1], bins = out->shape[1];
  const int64_t per_value = amplitudes ? 2 : 1;
  const int k = static_cast<int>(wires.size());
  const int64_t lanes = kelto::element::probability_lanes(bins, n);
  const int low_bits = std::min(n, kLowBits);
  const BinTiles tiles(wires, n, low_bits, k > kTileBinBits);
  const BinTables t(wires, tiles.local_bit_of_wire, n);
  const int64_t block = int64_t(1) << t.low_bits;
  const int64_t tile_bins = int64_t(1) << tiles.local_bits;
  const int64_t run = int64_t(1) << tiles.run_bits;
  int64_t fixed_mask = 0;
  for (int64_t bit : tiles.fixed_high_bit) fixed_mask |= bit;
  const int64_t free_mask = ((size / block) - 1) & ~fixed_mask;
  const int64_t items = rows * tiles.count();
  const int threads = kelto::engine_threads_for(values->numel);
  kelto::RegionErrors errors;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    std::vector<double> acc;
    std::vector<int64_t> low;
    errors.run([&] {
      acc.resize(static_cast<size_t>(tile_bins * lanes));
      low = t.low;
      for (int64_t j = 0; j < block; ++j) low[j] = low[j] * lanes + j % lanes;
    });
#pragma omp for schedule(dynamic)
    for (int64_t item = 0; item < items; ++item) {
      errors.run([&] {
        const int64_t b = item / tiles.count(), tile = item % tiles.count();
        int64_t pattern, bin_bits;
        tiles.pattern(tile, &pattern, &bin_bits);
        std::fill(acc.begin(), acc.end(), 0.0);
        const R* row = v + b * size * per_value;
        // The high parts with the tile's pattern, ascending: s runs over the
        // subsets of the free bits in increasing order.
        int64_t s = 0;
        do {
          const int64_t h = s | pattern;
          double* base = acc.data() + t.high[h] * lanes;
          const R* piece = row + h * block * per_value;
          for (int64_t j = 0; j < block; ++j) base[low[j]] += probability(piece, j, amplitudes);
          s = (s - free_mask) & free_mask;
        } while (s != 0);
        R* out_row = o + b * bins + bin_bits;
        for (int64_t first = 0; first < tile_bins; first += run) {
          R* out_run = out_row + tiles.bin_of_local(first);
          const double* lanes_of = acc.data() + first * lanes;
          for (int64_t i = 0; i < run; ++i) {
            double total = 0;
            for (int64_t lane = 0; lane < lanes; ++lane) total += lanes_of[i * lanes + lane];
            out_run[i] = static_cast<R>(total);
          }
        }
      });
    }
  }
  errors.rethrow();
}

template <typename R>
void probabilities_grad(Tensor* out_grad, Tensor* values, const std::vector<int64_t>& wires, int n, bool amplitudes,
                        Tensor* grad) {
  const R* g = static_cast<const R*>(out_grad->getRawData());
  const R* v = static_cast<const R*>(values->getRawData());
  R* d = static_cast<R*>(grad->getRawData());
  const int64_t rows = values->shape[0], size = values->shape[1], bins = out_grad->shape[1];
  std::vector<int> bit_of_wire(wires.size());
  for (size_t m = 0; m < wires.size(); ++m) bit_of_wire[m] = static_cast<int>(wires.size() - 1 - m);
  const BinTables t(wires, bit_of_wire, n);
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
