/*
 * Evolves a pure state or a density matrix through decoded operations and reads samples,
 * probabilities and Pauli expectations from the amplitudes. One flat vector serves both forms; for
 * a density matrix the low n index bits are the row and the high n bits the column. Gates
 * therefore run once on the row side and, for a density matrix, again on the column side, shifted
 * by n and conjugated. The register works through a range of operations in order and takes its
 * random draws through a cursor owned by the caller. Sampling and the other read-outs take a const
 * array and leave the state unchanged.
 */
#include "simulator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "kernels.hpp"

namespace simcore {

namespace {

// At 16 bytes per amplitude, 2^30 of them take 16 GiB.
constexpr int kMaxStateQubits = 30;
// A density matrix squares the size: 4^14 = 2^28 entries, or 4 GiB.
constexpr int kMaxDensityQubits = 14;

// May list only codes whose matrix has zeros off the diagonal, because apply_gate hands on just
// m[0] and m[3] for them. CZ is diagonal too, but is dispatched before this test.
bool is_diagonal(int code) {
    return code == OP_Z || code == OP_S || code == OP_T || code == OP_RZ || code == OP_U1;
}

using Superoperator = std::array<double, 16>;

// Row-major 4x4 map on the (row bit, column bit) block; see apply_superoperator.
Superoperator channel_superoperator(int kind, double p) {
    const double q = 1.0 - p;
    switch (kind) {
        case CH_BITFLIP:
            // The first row reads rho00' = q * rho00 + p * rho11 and the second rho01' = q * rho01
            // + p * rho10: the state mixed with its flipped copy.
            return {q, 0, 0, p, 0, q, p, 0, 0, p, q, 0, p, 0, 0, q};
        case CH_DEPHASING: {
            // Z acts with probability p and negates the coherences, so they scale by (1 - p) - p
            // while the populations stay.
            const double off = 1.0 - 2.0 * p;
            return {1, 0, 0, 0, 0, off, 0, 0, 0, 0, off, 0, 0, 0, 0, 1};
        }
        case CH_DEPOLARIZING: {
            // X, Y and Z act with p / 3 each. X and Y exchange the populations, hence move = 2p /
            // 3; on the coherences those two cancel and Z subtracts p / 3, hence 1 - p - p / 3. At
            // p = 0.75, keep and move are both 0.5 and off is 0.
            const double keep = 1.0 - 2.0 * p / 3.0, move = 2.0 * p / 3.0, off = 1.0 - 4.0 * p / 3.0;
            return {keep, 0, 0, move, 0, off, 0, 0, 0, 0, off, 0, move, 0, 0, keep};
        }
        case CH_DAMPING: {
            // Population p moves from |1> to |0> and q stays, so the trace is kept because p + q =
            // 1; the coherences shrink by the square root of q.
            const double off = std::sqrt(q);
            return {1, 0, 0, p, 0, off, 0, 0, 0, 0, off, 0, 0, 0, 0, q};
        }
        default:
            throw std::invalid_argument("unknown noise channel");
    }
}

}  // namespace

void check_qubit_count(int nqubits, bool density) {
    const int limit = density ? kMaxDensityQubits : kMaxStateQubits;
    if (nqubits < 0 || nqubits > limit)
        throw std::runtime_error("too many qubits to simulate: " + std::to_string(nqubits));
}

Register::Register(int nqubits, bool density) : n_(nqubits), density_(density) {
    // Has to come before the shift and the allocation, which need a count that is neither negative
    // nor too large. Zero qubits is valid and gives one amplitude.
    check_qubit_count(nqubits, density);
    const int bits = density ? 2 * nqubits : nqubits;
    amp_.assign(size_t(1) << bits, cplx(0.0, 0.0));
    // Entry 0 is |0..0> in both layouts, so the norm or the trace starts at 1.
    amp_[0] = 1.0;
}

// `shift` is 0 for a state vector or the row side and n_ for the column side; controls move along
// with the targets. The cases in the switch ignore both dagger and `conjugate`, because CNOT, CZ,
// SWAP and the reflection are real and their own inverses.
void Register::apply_gate(const Op& op, int shift, bool conjugate) {
    const int nbits = density_ ? 2 * n_ : n_;
    const uint64_t cmask = op.control_mask << shift;
    const auto target = [&](int k) { return op.targets[k] + shift; };
    const bool dagger = op.arg != 0;
    switch (op.code) {
        case OP_CNOT: {
            static const cplx x[4] = {0.0, 1.0, 1.0, 0.0};
            // The first target is the controlling qubit. It joins the extra controls, which leaves
            // a plain X on the second target.
            apply_matrix1(amp_.data(), nbits, target(1), cmask | (uint64_t(1) << target(0)), x);
            return;
        }
        case OP_CZ:
            apply_diagonal1(amp_.data(), nbits, target(1), cmask | (uint64_t(1) << target(0)), 1.0, -1.0);
            return;
        case OP_SWAP:
            apply_swap(amp_.data(), nbits, target(0), target(1), cmask);
            return;
        case OP_HOUSEHOLDER: {
            std::vector<int> shifted(op.targets, op.targets + op.ntargets);
            for (int& t : shifted) t += shift;
            apply_householder(amp_.data(), nbits, shifted, cmask, op.params);
            return;
        }
        default:
            break;
    }
    SmallMatrix small = small_gate_matrix(op.code, op.params, op.nparams, dagger);
    cplx* m = small.m;
    // The column side needs conj(U), not another adjoint: the dagger is already in the matrix, so
    // its entries are conjugated without transposing.
    if (conjugate)
        for (int k = 0; k < small.dim * small.dim; ++k) m[k] = std::conj(m[k]);
    if (op.code == OP_RXX) apply_matrix2(amp_.data(), nbits, target(0), target(1), cmask, m);
    else if (is_diagonal(op.code)) apply_diagonal1(amp_.data(), nbits, target(0), cmask, m[0], m[3]);
    else apply_matrix1(amp_.data(), nbits, target(0), cmask, m);
}

// Sums the weight of each value of qubit q, picks one, then zeroes the other and rescales. Scaling
// the draw by p0 + p1 tolerates a norm that has drifted from 1. With p0 = 0.6 and p1 = 0.4, a draw
// of 0.3 gives 1 and a draw of 0.5 gives 0.
int Register::measure(int q, double uniform) {
    const uint64_t bit = uint64_t(1) << q;
    double p0 = 0.0, p1 = 0.0;
    const uint64_t dim = uint64_t(1) << n_;
    for (uint64_t i = 0; i < dim; ++i) {
        const double p = density_ ? amp_[i + (i << n_)].real() : std::norm(amp_[i]);
        if (i & bit) p1 += p;
        else p0 += p;
    }
    int outcome = (uniform * (p0 + p1) < p1) ? 1 : 0;
    // Choosing an outcome without weight would make the scale factor infinite, so the other one is
    // taken.
    if ((outcome ? p1 : p0) <= 0.0) outcome = 1 - outcome;
    const double kept = outcome ? p1 : p0;
    if (density_) {
        const uint64_t cbit = bit << n_, size = amp_.size();
        // Density entries are quadratic in the amplitudes, so they are divided by the weight
        // itself, while the pure state below is divided by its square root.
        const double scale = 1.0 / kept;
        for (uint64_t i = 0; i < size; ++i) {
            const bool row_ok = ((i & bit) != 0) == (outcome != 0);
            const bool col_ok = ((i & cbit) != 0) == (outcome != 0);
            // Coherences between the two values vanish as well: an entry survives only when its
            // row bit and its column bit both match the outcome.
            amp_[i] = (row_ok && col_ok) ? amp_[i] * scale : cplx(0.0, 0.0);
        }
    } else {
        const double scale = 1.0 / std::sqrt(kept);
        for (uint64_t i = 0; i < dim; ++i)
            amp_[i] = (((i & bit) != 0) == (outcome != 0)) ? amp_[i] * scale : cplx(0.0, 0.0);
    }
    return outcome;
}

void Register::flip(int q) {
    static const cplx x[4] = {0.0, 1.0, 1.0, 0.0};
    const int nbits = density_ ? 2 * n_ : n_;
    apply_matrix1(amp_.data(), nbits, q, 0, x);
    // X is real, so the column side can use the same matrix without conjugation.
    if (density_) apply_matrix1(amp_.data(), nbits, q + n_, 0, x);
}

// `next_uniform` is a reference, so a later call on another range continues with the next unused
// draw. `last` must not exceed ops.size().
void Register::run(const std::vector<Op>& ops, size_t first, size_t last, const std::vector<double>& uniforms,
                   size_t& next_uniform, std::vector<int8_t>& cbits) {
    for (size_t k = first; k < last; ++k) {
        const Op& op = ops[k];
        if (op.code == OP_MEASURE || op.code == OP_RESET) {
            if (next_uniform >= uniforms.size()) throw std::invalid_argument("not enough random draws");
            const int outcome = measure(op.targets[0], uniforms[next_uniform++]);
            if (op.code == OP_MEASURE) {
                if (op.arg < 0 || static_cast<size_t>(op.arg) >= cbits.size())
                    throw std::invalid_argument("classical bit index out of range");
                cbits[op.arg] = static_cast<int8_t>(outcome);
            } else if (outcome) {
                // RESET is a measurement whose result is not recorded; flipping a measured 1
                // leaves the qubit in |0>.
                flip(op.targets[0]);
            }
        } else if (op.code == OP_NOISE) {
            if (!density_) throw std::invalid_argument("noise needs a density matrix");
            // The negated form refuses NaN as well, which two plain out-of-range comparisons would
            // let through.
            if (!(op.params[0] >= 0.0 && op.params[0] <= 1.0))
                throw std::invalid_argument("noise probability outside [0, 1]");
            const Superoperator m = channel_superoperator(static_cast<int>(op.arg), op.params[0]);
            apply_superoperator(amp_.data(), 2 * n_, op.targets[0], op.targets[0] + n_, m.data());
        } else {
            apply_gate(op, 0, false);
            // The first pass gives U rho; this one multiplies by the adjoint from the right.
            if (density_) apply_gate(op, n_, true);
        }
    }
}

// `pattern` must lie within `mask`, since a bit outside it would match no entry and clear the
// whole state. `probability` must be positive and is the outcome's weight before the projection.
void Register::project(uint64_t mask, uint64_t pattern, double probability) {
    const uint64_t dim = uint64_t(1) << n_, size = amp_.size();
    if (density_) {
        const double scale = 1.0 / probability;
        for (uint64_t i = 0; i < size; ++i) {
            const bool keep = ((i & (dim - 1)) & mask) == pattern && ((i >> n_) & mask) == pattern;
            amp_[i] = keep ? amp_[i] * scale : cplx(0.0, 0.0);
        }
    } else {
        const double scale = 1.0 / std::sqrt(probability);
        for (uint64_t i = 0; i < size; ++i) amp_[i] = (i & mask) == pattern ? amp_[i] * scale : cplx(0.0, 0.0);
    }
}

namespace {

// Calls visit(pattern, probability) for every bit pattern under `mask` in
// ascending order, each probability summed over the other bits in ascending
// index order, until visit returns false.
// Up to this many outcomes (or as many as there are draws) are sampled from a table.
constexpr uint64_t kTabledOutcomes = uint64_t(1) << 16;

void check_total(double total) {
    // Written as a negated comparison so that a NaN total is refused too.
    if (!(total > 0.0) || !std::isfinite(total))
        throw std::invalid_argument("the state has no finite probabilities to sample");
}

template <class Visit>
void for_each_pattern(const cplx* a, int nqubits, bool density, uint64_t mask, Visit visit) {
    const uint64_t rest = ~mask & ((uint64_t(1) << nqubits) - 1);
    // Setting the bits outside the mask to ones lets the carry of + 1 run through them to the next
    // masked bit. Mask 101 yields 000, 001, 100, 101.
    for (uint64_t pattern = 0;; pattern = ((pattern | ~mask) + 1) & mask) {
        double p = 0.0;
        // The same stepping over the remaining bits. The end test follows the body because `rest`
        // is 0 when the mask covers all qubits, and the single entry must still be added.
        for (uint64_t other = 0;; other = ((other | ~rest) + 1) & rest) {
            const uint64_t i = pattern | other;
            p += density ? a[i + (i << nqubits)].real() : std::norm(a[i]);
            if (other == rest) break;
        }
        if (!visit(pattern, p) || pattern == mask) return;
    }
}

}  // namespace

SampledOutcomes sample_outcomes(const cplx* a, int nqubits, bool density, uint64_t mask,
                                const std::vector<double>& uniforms) {
    const size_t count = uniforms.size();
    if (count == 0) throw std::invalid_argument("no draws to sample");
    SampledOutcomes out;
    // Outcome k (ascending pattern, probability 0 left out) and how often it was drawn.
    const auto tally = [&](uint64_t pattern, double p, int64_t draws, bool holds_last) {
        if (draws > 0) {
            out.patterns.push_back(static_cast<int64_t>(pattern));
            out.counts.push_back(draws);
        }
        // Independent of `draws`, so a call with 0 draws can record the last draw's outcome
        // without adding an entry.
        if (holds_last) {
            out.last_pattern = pattern;
            out.last_probability = p;
        }
    };
    const uint64_t outcomes = uint64_t(1) << __builtin_popcountll(mask);
    // The table may exceed 65536 entries only when there are at least as many draws. Twenty masked
    // qubits with 1000 draws make 1048576 outcomes and take the two-pass route.
    if (outcomes <= std::max<uint64_t>(count, kTabledOutcomes)) {
        // Few outcomes: their cumulative sums in a table, each draw found by a binary search.
        std::vector<uint64_t> patterns;
        std::vector<double> cumulative, probability;
        double total = 0.0;
        for_each_pattern(a, nqubits, density, mask, [&](uint64_t pattern, double p) {
            // Leaving out impossible outcomes means that no search can land on one.
            if (p > 0.0) {
                total += p;
                patterns.push_back(pattern);
                cumulative.push_back(total);
                probability.push_back(p);
            }
            return true;
        });
        check_total(total);
        std::vector<int64_t> drawn(patterns.size(), 0);
        size_t last = 0;
        for (size_t k = 0; k < count; ++k) {
            // Finds the first sum strictly above the scaled draw: with sums 0.25 and 1.0, a draw
            // of 0.1 takes the first outcome and a draw of exactly 0.25 the second.
            const size_t at = std::upper_bound(cumulative.begin(), cumulative.end(), uniforms[k] * total) -
                              cumulative.begin();
            last = std::min(at, patterns.size() - 1);  // a draw that rounds up to the total takes the last
            ++drawn[last];
        }
        // After the loop `last` still names the outcome of the final draw, which marks the entry
        // to report as last.
        for (size_t j = 0; j < patterns.size(); ++j) tally(patterns[j], probability[j], drawn[j], j == last);
        return out;
    }
    // Many outcomes: the draws in ascending order meet the cumulative sum in a second pass.
    double total = 0.0;
    for_each_pattern(a, nqubits, density, mask, [&](uint64_t, double p) {
        total += p;
        return true;
    });
    check_total(total);
    std::vector<size_t> order(count);
    for (size_t k = 0; k < count; ++k) order[k] = k;
    // Indices are sorted rather than the draws themselves, because the draw supplied last must
    // remain recognisable as index count - 1.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return uniforms[x] < uniforms[y]; });
    size_t next = 0;
    double cumulative = 0.0, last_p = 0.0;
    uint64_t last_pattern = 0;
    for_each_pattern(a, nqubits, density, mask, [&](uint64_t pattern, double p) {
        if (!(p > 0.0)) return true;
        cumulative += p;
        const size_t first = next;
        bool holds_last = false;
        // Uses the same strict comparison as the table search. `next` only moves forward, so a
        // draw is counted once.
        for (; next < count && uniforms[order[next]] * total < cumulative; ++next) holds_last |= order[next] == count - 1;
        tally(pattern, p, static_cast<int64_t>(next - first), holds_last);
        last_pattern = pattern;
        last_p = p;
        // Stops the pass once all draws are placed.
        return next < count;
    });
    if (next < count) {  // draws that round up to the total take the last possible outcome
        bool holds_last = false;
        for (size_t k = next; k < count; ++k) holds_last |= order[k] == count - 1;
        // The last possible outcome may already have an entry; the leftover draws then join its
        // count, so that no pattern is listed twice.
        if (!out.patterns.empty() && out.patterns.back() == static_cast<int64_t>(last_pattern)) {
            out.counts.back() += static_cast<int64_t>(count - next);
            if (holds_last) tally(last_pattern, last_p, 0, true);
        } else {
            tally(last_pattern, last_p, static_cast<int64_t>(count - next), holds_last);
        }
    }
    return out;
}

// Entry j gathers the weight of the basis states whose listed qubits read j. With locals {2, 0},
// state 101 adds to entry 3 and state 001 to entry 2.
std::vector<double> probabilities(const cplx* a, int nqubits, bool density, const std::vector<int64_t>& locals) {
    if (locals.size() > 30) throw std::invalid_argument("too many qubits to list probabilities");
    for (int64_t q : locals)
        if (q >= nqubits) throw std::invalid_argument("qubit index out of range");
    if (locals.empty()) return {1.0};  // the certain empty outcome, free of rounding
    std::vector<double> out(size_t(1) << locals.size(), 0.0);
    const uint64_t dim = uint64_t(1) << nqubits;
    for (uint64_t i = 0; i < dim; ++i) {
        uint64_t j = 0;
        for (size_t b = 0; b < locals.size(); ++b)
            if (locals[b] >= 0 && ((i >> locals[b]) & 1)) j |= uint64_t(1) << b;
        out[j] += density ? a[i + (i << nqubits)].real() : std::norm(a[i]);
    }
    return out;
}

// Each flip_mask must stay below 2^nqubits, because j ^ flip_mask serves as an index. An empty
// term list gives 0.
double expectation(const cplx* a, int nqubits, bool density, const std::vector<PauliTerm>& terms) {
    static const cplx kIPow[4] = {cplx(1, 0), cplx(0, 1), cplx(-1, 0), cplx(0, -1)};
    const uint64_t dim = uint64_t(1) << nqubits;
    double total = 0.0;
    for (const PauliTerm& term : terms) {
        // P|j> = i^ny (-1)^popcount(j & phase_mask) |j ^ flip_mask>
        cplx sum(0.0, 0.0);
        for (uint64_t j = 0; j < dim; ++j) {
            // For a pure state, conj(a[r]) * a[j] is the density entry at row j, column r, so both
            // branches sum the trace of P times rho.
            const cplx overlap = density ? a[j + ((j ^ term.flip_mask) << nqubits)]
                                         : std::conj(a[j ^ term.flip_mask]) * a[j];
            if (__builtin_popcountll(j & term.phase_mask) & 1) sum -= overlap;
            else sum += overlap;
        }
        // For a single Y on (|0> + i|1>) / sqrt(2), both steps add -0.5i, so the sum is -i; the
        // factor i for one Y turns it into 1.
        total += term.coeff * (kIPow[term.y_count & 3] * sum).real();
    }
    return total;
}

}  // namespace simcore
