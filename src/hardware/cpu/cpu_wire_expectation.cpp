// One pass over a row per wire: the probabilities whose bit is 0 and those
// whose bit is 1 summed in eight lanes (a fixed order, so any thread count and
// any vector unit give the same bits), then e0 * sum0 + e1 * sum1.
#include "hardware/cpu/cpu_wire_expectation.h"

#include <cstdint>

#include "hardware/elementwise/readout_sums.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"

namespace {

using kelto::element::split_sums;

// For each row and wire, split_sums divides the row's probabilities by one bit of the basis index,
// and the two eigenvalues weight the two sums. Wire 0 is the highest bit: with n = 3 it is bit 2,
// so states 0 to 3 go to sum0 and 4 to 7 to sum1.
template <typename R>
void expectations(Tensor* probs, Tensor* eigvals, const std::vector<int64_t>& wires, int n, Tensor* out) {
  const R* p = static_cast<const R*>(probs->getRawData());
  const R* e = static_cast<const R*>(eigvals->getRawData());
  R* o = static_cast<R*>(out->getRawData());
  const int64_t rows = probs->shape[0], size = probs->shape[1];
  const int64_t k = static_cast<int64_t>(wires.size());
  // Each row is read once per wire, so the work that decides the team size is numel * k, not
  // numel.
  const int threads = kelto::engine_threads_for_stream(probs->numel * k);
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (threads > 1)
  // A row writes its own k results and no others, so threads need no locking.
  for (int64_t b = 0; b < rows; ++b) {
    for (int64_t m = 0; m < k; ++m) {
      R sum0, sum1;
      split_sums(p + b * size, size, static_cast<int>(n - 1 - wires[m]), &sum0, &sum1);
      o[b * k + m] = e[2 * m] * sum0 + e[2 * m + 1] * sum1;
    }
  }
}

// The transpose of expectations: a probability x fed wire m's result with weight e[2m] or e[2m +
// 1], so its gradient is the sum over wires of that weight times g[b, m].
template <typename R>
void expectations_grad(Tensor* out_grad, Tensor* eigvals, const std::vector<int64_t>& wires, int n, Tensor* grad) {
  const R* g = static_cast<const R*>(out_grad->getRawData());
  const R* e = static_cast<const R*>(eigvals->getRawData());
  R* out = static_cast<R*>(grad->getRawData());
  const int64_t rows = grad->shape[0], size = grad->shape[1];
  const int64_t k = static_cast<int64_t>(wires.size());
  const int threads = kelto::engine_threads_for_stream(grad->numel * k);
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (threads > 1)
  for (int64_t b = 0; b < rows; ++b) {
    R* row = out + b * size;
    // The wire loop below accumulates with +=, so the row has to start from zero.
    for (int64_t x = 0; x < size; ++x) row[x] = 0;
    for (int64_t m = 0; m < k; ++m) {
      // A wire has just two possible contributions; computing them here leaves the inner loop only
      // a choice by bit.
      const R c0 = g[b * k + m] * e[2 * m], c1 = g[b * k + m] * e[2 * m + 1];
      const int q = static_cast<int>(n - 1 - wires[m]);
#pragma omp simd
      // With n = 3 and wire 1, q is 1: x = 2, 3, 6, 7 take c1 and the rest c0.
      for (int64_t x = 0; x < size; ++x) row[x] += (x >> q) & 1 ? c1 : c0;
    }
  }
}

constexpr const char* kNotRealProbabilities = "wire expectations need float32 or float64 probabilities";

}  // namespace

void cpu_wire_expectations_templates(Tensor* probs, Tensor* eigvals, const std::vector<int64_t>& wires, int num_wires,
                                     Tensor* out) {
  // The dtype of probs picks R for all three tensors, so eigvals and out must hold the same type.
  kelto::dispatch_real_floating_or_refuse(probs->dtype, kNotRealProbabilities, [&](auto tag) {
    expectations<typename decltype(tag)::type>(probs, eigvals, wires, num_wires, out);
  });
}

void cpu_wire_expectations_grad_templates(Tensor* out_grad, Tensor* eigvals, const std::vector<int64_t>& wires,
                                          int num_wires, Tensor* grad) {
  kelto::dispatch_real_floating_or_refuse(out_grad->dtype, kNotRealProbabilities, [&](auto tag) {
    expectations_grad<typename decltype(tag)::type>(out_grad, eigvals, wires, num_wires, grad);
  });
}
