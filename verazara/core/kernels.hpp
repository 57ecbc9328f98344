// In-place amplitude kernels over a vector of 2^nbits amplitudes. Each makes
// one pass over the entries it touches; controls are a bit mask that must be
// fully set for an entry to change.
#pragma once

#include "ops.hpp"

namespace simcore {

void apply_matrix1(cplx* a, int nbits, int t, uint64_t cmask, const cplx* m);
void apply_diagonal1(cplx* a, int nbits, int t, uint64_t cmask, cplx d0, cplx d1);
// m is 4x4 row major with index = bit(t0) + 2 * bit(t1).
void apply_matrix2(cplx* a, int nbits, int t0, int t1, uint64_t cmask, const cplx* m);
void apply_swap(cplx* a, int nbits, int t0, int t1, uint64_t cmask);
// Applies I - 2 v v^T / (v^T v), v = e0 - target, on the qubits `targets`
// (targets[i] is bit i of the target vector index).
void apply_householder(cplx* a, int nbits, const std::vector<int>& targets, uint64_t cmask,
                       const double* target);
// Linear map on the 2x2 block (row bit r, column bit c) of a density matrix
// stored as vec: entries ordered (r,c) = 00, 01, 10, 11.
void apply_superoperator(cplx* a, int nbits, int row_bit, int col_bit, const double* m);

}  // namespace simcore
