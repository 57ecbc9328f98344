// Runs decoded programs on a pure state (2^n amplitudes) or on a density
// matrix stored as a vector of 4^n entries: rho[r][c] sits at r + (c << n), so
// a gate U acts as U on the row bits and conj(U) on the column bits.
#pragma once

#include "ops.hpp"

namespace simcore {

struct PauliTerm {
    uint64_t flip_mask;  // X or Y factors
    uint64_t phase_mask; // Y or Z factors
    int y_count;
    double coeff;
};

class Register {
public:
    Register(int nqubits, bool density);

    // Runs ops[first, last). Each MEASURE or RESET consumes one uniform from
    // `uniforms` (advancing `next_uniform`) and MEASURE writes `cbits[arg]`.
    void run(const std::vector<Op>& ops, size_t first, size_t last, const std::vector<double>& uniforms,
             size_t& next_uniform, std::vector<int8_t>& cbits);

    // Projects onto the basis states whose bits under `mask` equal `pattern`,
    // an outcome of probability `probability`, and renormalises.
    void project(uint64_t mask, uint64_t pattern, double probability);
    void flip(int q);

    std::vector<cplx>& amplitudes() { return amp_; }
    int nqubits() const { return n_; }
    bool density() const { return density_; }

private:
    void apply_gate(const Op& op, int shift, bool conjugate);
    int measure(int q, double uniform);

    int n_;
    bool density_;
    std::vector<cplx> amp_;
};

// Marginal probabilities over `locals` (bit i of the result index is the state
// of local qubit locals[i]; a negative entry names a qubit that stays |0>).
std::vector<double> probabilities(const cplx* a, int nqubits, bool density, const std::vector<int64_t>& locals);

// One outcome of the qubits under `mask` per uniform in [0, 1), drawn from
// their joint distribution by a cumulative sum over the outcomes (their bit
// patterns in ascending order) and a search, in two passes over the state and
// without a table of probabilities. Each entry is the pattern of the state
// bits under `mask`; `last_probability` receives the probability of the last
// uniform's outcome.
std::vector<int64_t> sample_patterns(const cplx* a, int nqubits, bool density, uint64_t mask,
                                     const std::vector<double>& uniforms, double& last_probability);

// Sum of coeff * <P> in term order; each term sums the entries in index order.
double expectation(const cplx* a, int nqubits, bool density, const std::vector<PauliTerm>& terms);

void check_qubit_count(int nqubits, bool density);

}  // namespace simcore
