#pragma once
// The simulator's hot read-outs as engine operations over rows of values
// [batch, 2^n] (wire 0 the most significant bit): the expectation of a diagonal
// one-wire observable on each listed wire, the probabilities of listed wires and
// the reduced density matrices of kept wires.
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

// values float or complex [batch, 2^n] (amplitudes are squared, real values
// taken as probabilities), wires distinct: the probabilities [batch, 2^k] of the
// wires' bits, wires[0] the most significant bit of the index. With `rows`
// given, values of any shape are read as [rows, numel / rows] in place (and
// the gradient as [rows, 2^k]), so a state is not copied into rows first.
Tensor* wire_probabilities_templates(Tensor* values, const std::vector<int64_t>& wires, int64_t rows = -1);
// The gradient of the values, in their dtype and shape, from that of the result.
Tensor* wire_probabilities_grad_templates(Tensor* out_grad, Tensor* values, const std::vector<int64_t>& wires,
                                          int64_t rows = -1);

// Whether the density matrices below read `count` kept wires of `values` on its
// device: the host reads any number, a GPU a bounded number (the engine refuses
// more; the probabilities above read any number on both). The simulator's
// density matrices ask it first.
bool reads_wires_in_one_pass(Tensor* values, int64_t count);

// state complex [batch, 2^n], kept ascending: rho [batch, 2^k, 2^k] of the kept
// wires, the lowest the most significant bit. With `rows` given, a state of
// any shape is read as [rows, numel / rows] in place.
Tensor* reduced_density_matrices_templates(Tensor* state, const std::vector<int64_t>& kept, int64_t rows = -1);
// The gradient of the state, in its shape, from that of rho.
Tensor* reduced_density_matrices_grad_templates(Tensor* out_grad, Tensor* state, const std::vector<int64_t>& kept,
                                                int64_t rows = -1);

}  // namespace kelto
