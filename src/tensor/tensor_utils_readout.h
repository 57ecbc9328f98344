#pragma once
// The simulator's hot read-out as one engine operation: the expectation of a
// diagonal one-wire observable on each listed wire, for every row of host
// probabilities [batch, 2^n] (wire 0 the most significant bit).
#include <cstdint>
#include <vector>

class Tensor;

namespace kelto {

// eigvals [k, 2] in the probabilities' dtype: row m holds wire m's eigenvalues
// for bit 0 and bit 1. Returns [batch, k].
Tensor* wire_expectations_templates(Tensor* probs, Tensor* eigvals, const std::vector<int64_t>& wires);
// The gradient of the probabilities, [batch, 2^n], from that of the result.
Tensor* wire_expectations_grad_templates(Tensor* out_grad, Tensor* eigvals, const std::vector<int64_t>& wires,
                                         int64_t size);

}  // namespace kelto
