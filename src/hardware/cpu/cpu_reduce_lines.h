#pragma once
// Host loops over the lines of a strided reduction ([outer, extent, inner],
// ReduceLines): no offset lists. A trailing axis (inner 1) sums contiguous
// runs with the blocked sum's eight vector lanes; any other axis accumulates
// whole rows of a tile of columns into per-lane rows, which gives every
// column the same additions in the same order as the contiguous case. The
// work is split over lines or column tiles only, so the bits do not depend on
// the team size.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "descriptors/descriptor_reduce.h"
#include "hardware/elementwise/blocked_sum.h"
#include "utils/engine_threads.h"

namespace kelto {
namespace reduce_lines {

using element::Arith;
using element::kSumBlock;
using element::kSumLanes;

// The widest column tile of a non-trailing axis: 8 KiB of every row read at a
// time, the eight lane rows of the tile (64 KiB) kept in the core's cache.
template <typename A>
constexpr int64_t kMaxColumnTile = 8192 / sizeof(A);

// The tile width for `outer` times `inner` columns: narrower tiles when the
// widest would leave threads idle. Columns are summed independently, so the
// width changes the work split, never the bits.
template <typename A>
int64_t column_tile(int64_t outer, int64_t inner, int threads) {
  int64_t tile = kMaxColumnTile<A>;
  while (tile > 64 && outer * ((inner + tile - 1) / tile) < 2 * threads) tile /= 2;
  return tile;
}

// Runs body(o, c0, width) for every outer index o and tile [c0, c0 + width)
// of at most `tile` columns, the items taken by `threads` as they come free.
template <typename Body>
void for_column_tiles(const ReduceLines& lines, int64_t tile, int threads, const Body& body) {
  const int64_t I = lines.inner;
  const int64_t tiles = (I + tile - 1) / tile;
  const int64_t items = lines.outer * tiles;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int64_t item = 0; item < items; ++item) {
    const int64_t o = item / tiles, c0 = (item % tiles) * tile;
    body(o, c0, std::min(tile, I - c0));
  }
}

// The blocked sums over k in [0, extent) of term(k, c) for the columns c in
// [0, width), width <= kMaxColumnTile, into out[0, width).
template <typename A, typename Term>
void column_blocked_sums(int64_t extent, int64_t width, const Term& term, A* out) {
  A lanes[kSumLanes][kMaxColumnTile<A>];
  const int64_t blocks = element::sum_block_count(extent);
  std::unique_ptr<A[]> block_sums(blocks > 1 ? new A[blocks * width] : nullptr);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int j = 0; j < kSumLanes; ++j) std::fill(lanes[j], lanes[j] + width, A{});
    const int64_t begin = b * kSumBlock;
    const int64_t end = std::min(extent, begin + kSumBlock);
    for (int64_t k = begin; k < end; ++k) {
      A* lane = lanes[(k - begin) % kSumLanes];
#pragma omp simd
      for (int64_t c = 0; c < width; ++c) lane[c] = Arith<A>::add(lane[c], term(k, c));
    }
    for (int w = 1; w < kSumLanes; w *= 2) {
      for (int j = 0; j + w < kSumLanes; j += 2 * w) {
#pragma omp simd
        for (int64_t c = 0; c < width; ++c) lanes[j][c] = Arith<A>::add(lanes[j][c], lanes[j + w][c]);
      }
    }
    if (blocks == 1) {
      for (int64_t c = 0; c < width; ++c) out[c] = element::settled_nan(lanes[0][c]);
    } else {
      std::copy(lanes[0], lanes[0] + width, block_sums.get() + b * width);
    }
  }
  if (blocks == 0) std::fill(out, out + width, A{});
  if (blocks <= 1) return;
  for (int64_t c = 0; c < width; ++c) {
    element::BlockCombiner<A> combiner;
    for (int64_t b = 0; b < blocks; ++b) combiner.push(block_sums[b * width + c]);
    out[c] = combiner.total();
  }
}

// The blocked sum of term(i) over one line of n terms, its blocks spread over
// the team and combined in block order.
template <typename A, typename Term>
A parallel_blocked_sum(int64_t n, const Term& term) {
  const int64_t blocks = element::sum_block_count(n);
  if (blocks <= 1) return element::blocked_sum_of<A>(n, term);  // settles a NaN as well
  std::unique_ptr<A[]> sums(new A[blocks]);
#pragma omp parallel for schedule(dynamic, 1) num_threads(engine_threads_for(n))
  for (int64_t b = 0; b < blocks; ++b)
    sums[b] = element::block_sum_of<A>(b * kSumBlock, std::min(n, (b + 1) * kSumBlock), term);
  return element::combine_block_sums(sums.get(), blocks);
}

// sums[g] = the blocked sum over the line of output g of term(offset, g),
// offset being the flat input offset of each element of the line.
template <typename A, typename Term>
void line_blocked_sums(const ReduceLines& lines, const Term& term, A* sums) {
  const int64_t E = lines.extent, I = lines.inner, count = lines.count();
  const int64_t total = count * E;
  if (I == 1) {
    if (count < engine_threads_for(total)) {
      // Few long lines: the team shares each line's blocks.
      for (int64_t g = 0; g < count; ++g)
        sums[g] = parallel_blocked_sum<A>(E, [&](int64_t k) { return term(g * E + k, g); });
      return;
    }
#pragma omp parallel for schedule(dynamic, chunk_for(E)) num_threads(engine_threads_for(total))
    for (int64_t g = 0; g < count; ++g)
      sums[g] = element::blocked_sum_of<A>(E, [&](int64_t k) { return term(g * E + k, g); });
    return;
  }
  const int threads = engine_threads_for(total);
  for_column_tiles(lines, column_tile<A>(lines.outer, I, threads), threads, [&](int64_t o, int64_t c0, int64_t width) {
    const int64_t first_offset = o * E * I + c0, first_output = o * I + c0;
    column_blocked_sums<A>(
        E, width, [&](int64_t k, int64_t c) { return term(first_offset + k * I + c, first_output + c); },
        sums + first_output);
  });
}

// For every output g of a non-trailing axis (inner > 1), visit(g, k, value)
// for k = 0 .. extent-1 in order, a row of a column tile at a time (so the
// visit keeps its per-output state indexed by g).
template <typename T, typename Visit>
void scan_columns(const T* data, const ReduceLines& lines, const Visit& visit) {
  const int64_t E = lines.extent, I = lines.inner;
  const int threads = engine_threads_for(lines.count() * E);
  for_column_tiles(lines, column_tile<T>(lines.outer, I, threads), threads, [&](int64_t o, int64_t c0, int64_t width) {
    const int64_t first_output = o * I + c0;
    for (int64_t k = 0; k < E; ++k) {
      const T* row = data + o * E * I + k * I + c0;
#pragma omp simd
      for (int64_t c = 0; c < width; ++c) visit(first_output + c, k, row[c]);
    }
  });
}

}  // namespace reduce_lines
}  // namespace kelto
