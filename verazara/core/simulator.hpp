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

// The outcomes drawn from the joint distribution of the qubits under `mask`,
// one per uniform in [0, 1): each draw takes the first outcome (bit patterns
// of the state under `mask`, in ascending order) whose cumulative probability
// passes it. Few outcomes are searched in a table of their cumulative sums;
// many are met by the sorted draws in a second pass over the state, without a
// table. Both give the same outcomes.
struct SampledOutcomes {
    std::vector<int64_t> patterns;  // the outcomes drawn, ascending
    std::vector<int64_t> counts;    // how often each was drawn
    uint64_t last_pattern = 0;      // the last uniform's outcome
    double last_probability = 0.0;  // and its probability
};

SampledOutcomes sample_outcomes(const cplx* a, int nqubits, bool density, uint64_t mask,
                                const std::vector<double>& uniforms);

// Sum of coeff * <P> in term order; each term sums the entries in index order.
double expectation(const cplx* a, int nqubits, bool density, const std::vector<PauliTerm>& terms);

void check_qubit_count(int nqubits, bool density);

}  // namespace simcore
