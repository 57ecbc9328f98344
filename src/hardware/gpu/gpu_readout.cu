// The one-pass read-outs on the GPU, adding their terms in the host loops'
// order through the sums the host loops use (hardware/elementwise/readout_sums.h),
// so both devices give the same bits. The host sums whole rows into a fixed
// set of lanes, with no chunks: one thread takes one lane of a sum, and a
// second launch adds the lanes in the host's order. The amplitudes of listed
// or kept wires are found as a gate's groups (gate_groups.h): group t holds
// the states that share every other wire's bit, in ascending order, and
// pattern i of the listed bits sits at offset(i).
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/elementwise/gate_groups.h"
#include "hardware/elementwise/readout_sums.h"
#include "hardware/gpu/gpu_core_device_table.h"
#include "hardware/gpu/gpu_elements.h"
#include "hardware/gpu/gpu_launch.h"
#include "hardware/gpu/gpu_readout.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace kelto {
namespace gpu {
namespace {

using element::GateGroups;
// Probabilities read any number of listed wires.
using ListedGroups = element::WireGroups<element::kMaxListedWires>;

// One thread per lane of a (row, wire) of rows of at least kReadoutLanes:
// i = (b * k + m) * lanes + lane; partials [b * k + m][lanes of bit 0, of bit 1].
template <typename R>
__global__ void wire_expectation_lanes_kernel(const R* p, const int64_t* bits, int64_t size, int64_t k, int64_t count,
                                              R* partials) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const int64_t entry = i >> element::kReadoutLaneBits;
  const int lane = static_cast<int>(i & (element::kReadoutLanes - 1));
  R* out = partials + 2 * element::kReadoutLanes * entry;
  element::split_sums_lane(p + (entry / k) * size, size, static_cast<int>(bits[entry % k]), lane, out + lane,
                           out + element::kReadoutLanes + lane);
}

// One thread per (row, wire): i = b * k + m, from the lanes (a shorter row is summed here).
template <typename R>
__global__ void wire_expectations_kernel(const R* p, const R* e, const int64_t* bits, const R* partials, int64_t size,
                                         int64_t k, int64_t count, R* o) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const int64_t m = i % k;
  const int q = static_cast<int>(bits[m]);
  R sum0, sum1;
  if (size < element::kReadoutLanes) {
    element::split_sums(p + (i / k) * size, size, q, &sum0, &sum1);
  } else {
    const R* lanes = partials + 2 * element::kReadoutLanes * i;
    element::split_totals(lanes, lanes + element::kReadoutLanes, q, &sum0, &sum1);
  }
  o[i] = e[2 * m] * sum0 + e[2 * m + 1] * sum1;
}

// One thread per probability: its weights added over the wires in order.
template <typename R>
__global__ void wire_expectations_grad_kernel(const R* g, const R* e, const int64_t* bits, int num_wires, int64_t k,
                                              int64_t count, R* grad) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const int64_t b = i >> num_wires, x = i & ((int64_t(1) << num_wires) - 1);
  R acc = 0;
  for (int64_t m = 0; m < k; ++m) {
    const R c0 = g[b * k + m] * e[2 * m], c1 = g[b * k + m] * e[2 * m + 1];
    acc += (x >> bits[m]) & 1 ? c1 : c0;
  }
  grad[i] = acc;
}

// One thread per lane of a bin: i = (b * 2^k + bin) * lanes + lane, the
// lane's states (x = lane mod lanes) in ascending order. The lanes' bits of x
// are the bin's where a listed wire sits and else the lowest bits of the group.
// With one lane a bin's sum is its value (0 + the sum changes no bit: the sum
// is never -0), so P is then the result's type and the partials the result.
template <typename R, typename P>
__global__ void wire_probability_lanes_kernel(const R* v, ListedGroups g, bool amplitudes, int lane_bits,
                                              int64_t count, P* partials) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const int64_t entry = i >> lane_bits, lane = i & ((int64_t(1) << lane_bits) - 1);
  const int64_t offset = g.offset(entry & (g.dim - 1)), listed = g.offset(g.dim - 1);
  int free_bits = 0;
  int64_t low = 0;
  for (int p = 0; p < lane_bits; ++p) {
    const int64_t bit = (lane >> p) & 1;
    if ((listed >> p) & 1) {
      if (((offset >> p) & 1) != bit) {
        partials[i] = 0;
        return;
      }
    } else {
      low |= bit << free_bits++;
    }
  }
  const int64_t first = (entry >> g.k) * g.groups_per_sample;
  double acc = 0;
  for (int64_t u = 0; u < g.groups_per_sample >> free_bits; ++u)
    acc += element::probability(v, g.base(first + ((u << free_bits) | low)) + offset, amplitudes);
  partials[i] = static_cast<P>(acc);
}

// One thread per bin: i = b * 2^k + bin, its lanes added in order.
template <typename R>
__global__ void wire_probabilities_kernel(const double* partials, int64_t lanes, int64_t count, R* o) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  double total = 0;
  for (int64_t lane = 0; lane < lanes; ++lane) total += partials[i * lanes + lane];
  o[i] = static_cast<R>(total);
}

// One thread per value: i = group * 2^k + bin.
template <typename R>
__global__ void wire_probabilities_grad_kernel(const R* g_out, const R* v, ListedGroups g, bool amplitudes,
                                               int64_t count, R* d) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const int64_t t = i >> g.k, bin = i & (g.dim - 1);
  const int64_t x = g.base(t) + g.offset(bin);
  const R gbin = g_out[g.sample(t) * g.dim + bin];
  if (amplitudes) {
    // d|a|^2 = 2 a under the convention dL/dRe + i dL/dIm.
    const R scale = 2 * gbin;
    d[2 * x] = scale * v[2 * x];
    d[2 * x + 1] = scale * v[2 * x + 1];
  } else {
    d[x] = gbin;
  }
}

// One amplitude, as add_conj_product reads its terms.
template <typename R>
struct Amplitude {
  const R* at;
  KELTO_HOST_DEVICE R re(int64_t) const { return at[0]; }
  KELTO_HOST_DEVICE R im(int64_t) const { return at[1]; }
};

// The entry (b, r, c) of rho for i = (b * d + r) * d + c.
struct RhoEntry {
  int64_t b, r, c;
  KELTO_HOST_DEVICE RhoEntry(const GateGroups& g, int64_t i)
      : b(i >> (2 * g.k)), r((i >> g.k) & (g.dim - 1)), c(i & (g.dim - 1)) {}
};

// One thread per lane of an entry of rho's upper triangle: i = entry * lanes +
// lane; partials [entry][re, im][lane].
template <typename R>
__global__ void reduced_density_lanes_kernel(const R* a, GateGroups g, int64_t count, double* partials) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const int64_t entry = i / element::kReadoutLanes;
  const int lane = static_cast<int>(i % element::kReadoutLanes);
  const RhoEntry at(g, entry);
  if (at.r > at.c) return;
  // The lane's terms of dot_conj in order: traced pattern t is group first + t.
  const int64_t first = at.b * g.groups_per_sample, row_offset = g.offset(at.r), col_offset = g.offset(at.c);
  double sr = 0, si = 0;
  for (int64_t t = lane; t < g.groups_per_sample; t += element::kReadoutLanes) {
    const int64_t base = g.base(first + t);
    element::add_conj_product(Amplitude<R>{a + 2 * (base + row_offset)}, Amplitude<R>{a + 2 * (base + col_offset)}, 0,
                              &sr, &si);
  }
  double* out = partials + 2 * element::kReadoutLanes * entry;
  out[lane] = sr;
  out[element::kReadoutLanes + lane] = si;
}

// One thread per entry of the upper triangle: its lanes added in order, stored with its mirror.
template <typename R>
__global__ void reduced_density_sum_kernel(const double* partials, GateGroups g, int64_t count, R* o) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const RhoEntry at(g, i);
  if (at.r > at.c) return;
  const double* lanes = partials + 2 * element::kReadoutLanes * i;
  element::store_hermitian_pair(o + 2 * at.b * g.dim * g.dim, g.dim, at.r, at.c, element::lane_total(lanes, -1, 0),
                                element::lane_total(lanes + element::kReadoutLanes, -1, 0));
}

// One thread per amplitude: i = group * d + r, (G + G^H) row r times the group's kept amplitudes.
template <typename R>
__global__ void reduced_density_matrices_grad_kernel(const R* gm, const R* a, GateGroups g, int64_t count, R* out) {
  const int64_t i = static_cast<int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const int64_t d = g.dim, t = i >> g.k, r = i & (d - 1);
  const int64_t base = g.base(t);
  const R* grad_rho = gm + 2 * g.sample(t) * d * d;
  R acc_re = 0, acc_im = 0;
  for (int64_t c = 0; c < d; ++c) {
    R hr, hi;
    element::hermitian_grad(grad_rho, d, r, c, &hr, &hi);
    const R ur = a[2 * (base + g.offset(c))], ui = a[2 * (base + g.offset(c)) + 1];
    acc_re += hr * ur - hi * ui;
    acc_im += hr * ui + hi * ur;
  }
  out[2 * (base + g.offset(r))] = acc_re;
  out[2 * (base + g.offset(r)) + 1] = acc_im;
}

constexpr const char* kNotFloatingValues = "a read-out needs float or complex values";

// Each listed wire's bit of the basis index.
std::vector<int64_t> wire_bits(const std::vector<int64_t>& wires, int num_wires) {
  std::vector<int64_t> bits;
  for (int64_t w : wires) bits.push_back(num_wires - 1 - w);
  return bits;
}

}  // namespace
}  // namespace gpu
}  // namespace kelto

namespace kg = kelto::gpu;

void gpu_wire_expectations_templates(Tensor* probs, Tensor* eigvals, const std::vector<int64_t>& wires, int num_wires,
                                     Tensor* out) {
  cudaSetDevice(probs->gpu_index);
  kelto::dispatch_floating_parts_or_refuse(probs->dtype, kg::kNotFloatingValues, [&](auto tag, bool) {
    using R = typename decltype(tag)::type;
    const kg::DeviceTable bits(probs, kg::wire_bits(wires, num_wires), kelto::kInt64);
    const int64_t size = probs->shape[1], k = static_cast<int64_t>(wires.size());
    const int64_t lanes = size < kelto::element::kReadoutLanes ? 0 : out->numel * kelto::element::kReadoutLanes;
    std::unique_ptr<Tensor> partials(Tensor::empty_with_dtypes({2 * lanes + 1}, probs->device, probs->dtype));
    kg::launch_fitted(kg::wire_expectation_lanes_kernel<R>, lanes, kg::elements<const R>(probs), bits.get<int64_t>(),
                      size, k, lanes, kg::elements<R>(partials.get()));
    kg::launch_fitted(kg::wire_expectations_kernel<R>, out->numel, kg::elements<const R>(probs),
                      kg::elements<const R>(eigvals), bits.get<int64_t>(), kg::elements<const R>(partials.get()), size,
                      k, out->numel, kg::elements<R>(out));
  });
}

void gpu_wire_expectations_grad_templates(Tensor* out_grad, Tensor* eigvals, const std::vector<int64_t>& wires,
                                          int num_wires, Tensor* grad) {
  cudaSetDevice(out_grad->gpu_index);
  kelto::dispatch_floating_parts_or_refuse(out_grad->dtype, kg::kNotFloatingValues, [&](auto tag, bool) {
    using R = typename decltype(tag)::type;
    const kg::DeviceTable bits(out_grad, kg::wire_bits(wires, num_wires), kelto::kInt64);
    kg::launch_fitted(kg::wire_expectations_grad_kernel<R>, grad->numel, kg::elements<const R>(out_grad),
                      kg::elements<const R>(eigvals), bits.get<int64_t>(), num_wires,
                      static_cast<int64_t>(wires.size()), grad->numel, kg::elements<R>(grad));
  });
}

void gpu_wire_probabilities_templates(Tensor* values, const std::vector<int64_t>& wires, int num_wires, Tensor* out) {
  cudaSetDevice(values->gpu_index);
  kelto::dispatch_floating_parts_or_refuse(values->dtype, kg::kNotFloatingValues, [&](auto tag, bool amplitudes) {
    using R = typename decltype(tag)::type;
    const kg::ListedGroups groups =
        kelto::element::gate_groups_of<kelto::element::kMaxListedWires>(values->shape[0], num_wires, wires);
    const int64_t lanes = kelto::element::probability_lanes(groups.dim, num_wires);
    int lane_bits = 0;
    while ((int64_t(1) << lane_bits) < lanes) ++lane_bits;
    const int64_t count = out->numel * lanes;
    if (lanes == 1) {
      // Many bins: no partials beside the result.
      kg::launch_fitted(kg::wire_probability_lanes_kernel<R, R>, count, kg::elements<const R>(values), groups,
                        amplitudes, lane_bits, count, kg::elements<R>(out));
      return;
    }
    std::unique_ptr<Tensor> partials(Tensor::empty_with_dtypes({count}, values->device, kelto::kFloat64));
    kg::launch_fitted(kg::wire_probability_lanes_kernel<R, double>, count, kg::elements<const R>(values), groups,
                      amplitudes, lane_bits, count, kg::elements<double>(partials.get()));
    kg::launch_fitted(kg::wire_probabilities_kernel<R>, out->numel, kg::elements<const double>(partials.get()), lanes,
                      out->numel, kg::elements<R>(out));
  });
}

void gpu_wire_probabilities_grad_templates(Tensor* out_grad, Tensor* values, const std::vector<int64_t>& wires,
                                           int num_wires, Tensor* grad) {
  cudaSetDevice(values->gpu_index);
  kelto::dispatch_floating_parts_or_refuse(values->dtype, kg::kNotFloatingValues, [&](auto tag, bool amplitudes) {
    using R = typename decltype(tag)::type;
    const kg::ListedGroups groups =
        kelto::element::gate_groups_of<kelto::element::kMaxListedWires>(values->shape[0], num_wires, wires);
    kg::launch_fitted(kg::wire_probabilities_grad_kernel<R>, groups.groups * groups.dim,
                      kg::elements<const R>(out_grad), kg::elements<const R>(values), groups, amplitudes,
                      groups.groups * groups.dim, kg::elements<R>(grad));
  });
}

void gpu_reduced_density_matrices_templates(Tensor* state, const std::vector<int64_t>& kept, int num_wires,
                                            Tensor* out) {
  cudaSetDevice(state->gpu_index);
  kelto::dispatch_floating_parts_or_refuse(state->dtype, kg::kNotFloatingValues, [&](auto tag, bool) {
    using R = typename decltype(tag)::type;
    const kelto::element::GateGroups groups = kelto::element::gate_groups_of(state->shape[0], num_wires, kept);
    const int64_t lanes = out->numel * kelto::element::kReadoutLanes;
    std::unique_ptr<Tensor> partials(Tensor::empty_with_dtypes({2 * lanes}, state->device, kelto::kFloat64));
    kg::launch_fitted(kg::reduced_density_lanes_kernel<R>, lanes, kg::elements<const R>(state), groups, lanes,
                      kg::elements<double>(partials.get()));
    kg::launch_fitted(kg::reduced_density_sum_kernel<R>, out->numel, kg::elements<const double>(partials.get()), groups,
                      out->numel, kg::elements<R>(out));
  });
}

void gpu_reduced_density_matrices_grad_templates(Tensor* out_grad, Tensor* state, const std::vector<int64_t>& kept,
                                                 int num_wires, Tensor* grad) {
  cudaSetDevice(state->gpu_index);
  kelto::dispatch_floating_parts_or_refuse(state->dtype, kg::kNotFloatingValues, [&](auto tag, bool) {
    using R = typename decltype(tag)::type;
    const kelto::element::GateGroups groups = kelto::element::gate_groups_of(state->shape[0], num_wires, kept);
    kg::launch_fitted(kg::reduced_density_matrices_grad_kernel<R>, groups.groups * groups.dim,
                      kg::elements<const R>(out_grad), kg::elements<const R>(state), groups, groups.groups * groups.dim,
                      kg::elements<R>(grad));
  });
}
