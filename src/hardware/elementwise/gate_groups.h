#pragma once
// Where the amplitudes of one gate application sit in a batched state
// [batch, 2, ..., 2] (row-major, wire 0 the most significant sample bit).
// A group is the d = 2^k amplitudes that one product with the gate's matrix
// mixes: they share every bit but those of the k gate wires. Group t of the
// whole batch starts at t with a zero bit inserted at each gate wire's bit
// position, so the batch index simply rides in the high bits. Shared by the
// host loops and the GPU kernels.
#include <cstdint>
#include <vector>

#include "utils/host_device.h"

namespace kelto {
namespace element {

// The most wires a state holds: a tensor has at most 19 axes, one of them the batch.
constexpr int kMaxGateWires = 18;
// The most wires a read-out of flat rows of 2^n values lists: a basis index
// and the row's element count stay within 64 bits.
constexpr int kMaxListedWires = 62;

// The groups of at most MaxWires wires (gates take kMaxGateWires; a read-out
// of listed wires, kMaxListedWires).
template <int MaxWires>
struct WireGroups {
  int64_t groups;             // batch * 2^(n - k)
  int64_t groups_per_sample;  // 2^(n - k)
  int64_t dim;                // d = 2^k
  int num_wires;              // n
  int k;
  int sample_shift;           // n - k: group t belongs to sample t >> sample_shift
  // Bit positions (n - 1 - wire) in ascending order, for the insertion.
  int sorted_bits[MaxWires];
  // The bit position of listed wire j: matrix bit k - 1 - j.
  int wire_bits[MaxWires];

  KELTO_HOST_DEVICE int64_t base(int64_t t) const {
    for (int j = 0; j < k; ++j) {
      const int p = sorted_bits[j];
      const int64_t low = t & ((int64_t(1) << p) - 1);
      t = ((t >> p) << (p + 1)) | low;
    }
    return t;
  }

  // The offset from a group's base of the amplitude with matrix index m.
  KELTO_HOST_DEVICE int64_t offset(int64_t m) const {
    int64_t o = 0;
    for (int j = 0; j < k; ++j) {
      if ((m >> (k - 1 - j)) & 1) o |= int64_t(1) << wire_bits[j];
    }
    return o;
  }

  // The sample whose amplitudes group t holds.
  KELTO_HOST_DEVICE int64_t sample(int64_t t) const { return t >> sample_shift; }
};

using GateGroups = WireGroups<kMaxGateWires>;

// The groups of `wires` (distinct, in range, at most MaxWires; the caller
// checks) over `batch` rows of 2^num_wires amplitudes.
template <int MaxWires = kMaxGateWires>
inline WireGroups<MaxWires> gate_groups_of(int64_t batch, int num_wires, const std::vector<int64_t>& wires) {
  WireGroups<MaxWires> g{};
  const int k = static_cast<int>(wires.size());
  g.num_wires = num_wires;
  g.k = k;
  g.sample_shift = num_wires - k;
  g.dim = int64_t(1) << k;
  g.groups_per_sample = int64_t(1) << (num_wires - k);
  g.groups = batch * g.groups_per_sample;
  uint64_t listed = 0;
  for (int j = 0; j < k; ++j) {
    g.wire_bits[j] = static_cast<int>(num_wires - 1 - wires[j]);
    listed |= uint64_t(1) << g.wire_bits[j];
  }
  int filled = 0;
  for (int p = 0; p < num_wires; ++p)
    if ((listed >> p) & 1) g.sorted_bits[filled++] = p;
  return g;
}

// The lanes of a one-wire matrix gradient's chunk: group t of a chunk starting
// at `first` adds into lane (t - first) mod kGateGradLanes, and the lanes are
// added in order after the chunk (more wires: one sum over the chunk in order).
constexpr int kGateGradLanes = 8;

// Groups summed into one partial of a matrix gradient: a fixed count, never
// crossing a sample, so the sums come out the same on any number of threads.
KELTO_HOST_DEVICE inline int64_t gate_chunk_groups(const GateGroups& g) {
  return g.groups_per_sample < 2048 ? g.groups_per_sample : 2048;
}

}  // namespace element
}  // namespace kelto
