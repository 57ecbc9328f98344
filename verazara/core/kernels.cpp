#include "kernels.hpp"

#include <omp.h>

#include <algorithm>
#include <cstring>

#include "utils/openmp_team.h"

namespace simcore {

namespace {

// Team of the core's parallel loops: small and fixed, as the engine's, capped
// by a lower OMP_NUM_THREADS or OMP_THREAD_LIMIT set by the user, and 1 while
// the calling thread's team cannot be started (see openmp_team.h).
constexpr int kTeamSize = 4;

// A gate touching fewer amplitudes runs on the calling thread: waking a team
// costs more than the pass, and far more when other processes hold the cores.
constexpr uint64_t kSerialAmplitudeLimit = uint64_t(1) << 16;

int team_size() {
    return kelto::team_that_can_start(std::max(1, std::min({kTeamSize, omp_get_max_threads(), omp_get_thread_limit()})));
}

// One amplitude as two doubles (real, imaginary) in a vector register. Every
// product and sum below is one the scalar complex formulas make (at most the
// two terms of a sum swap places, which leaves an IEEE sum unchanged), so the
// results are the scalar ones bit for bit; -ffp-contract=off keeps the
// compiler from fusing any of them.
typedef double v2d __attribute__((vector_size(16)));

inline v2d load(const cplx* p) {
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(cplx* p, v2d v) { std::memcpy(static_cast<void*>(p), &v, sizeof v); }

// A coefficient c = (cr, ci) as the two vectors that make c * x from the
// broadcast parts of x: (xr, xr) * (cr, ci) + (xi, xi) * (-ci, cr), that is
// (cr xr - ci xi, cr xi + ci xr) up to the order of the two summands.
struct Coeff {
    v2d by_real, by_imag;
};

inline Coeff coeff(cplx c) { return Coeff{v2d{c.real(), c.imag()}, v2d{-c.imag(), c.real()}}; }

inline v2d mul(const Coeff& c, v2d x) {
    const v2d xr = {x[0], x[0]}, xi = {x[1], x[1]};
    return xr * c.by_real + xi * c.by_imag;
}

// a x + b y, each product rounded on its own as in the scalar form.
inline v2d mul_add(const Coeff& a, v2d x, const Coeff& b, v2d y) { return mul(a, x) + mul(b, y); }

// The index set {i : (i & fixed) == set} over `nbits` bits, as runs of
// evenly spaced indices: the lowest free bits form the run, the higher free
// bits number the runs. Runs and positions inside them can be split among
// threads without a per-index test.
class IndexRuns {
public:
    IndexRuns(int nbits, uint64_t fixed, uint64_t set) : set_(set) {
        const uint64_t all = nbits >= 64 ? ~uint64_t(0) : (uint64_t(1) << nbits) - 1;
        const uint64_t free = all & ~fixed;
        if (free == 0) {  // a single index
            stride_shift_ = 0;
            length_ = 1;
            outer_ = 0;
            runs_ = 1;
            return;
        }
        stride_shift_ = __builtin_ctzll(free);
        int end = stride_shift_;
        while (end < nbits && ((free >> end) & 1)) ++end;
        length_ = uint64_t(1) << (end - stride_shift_);
        outer_ = free & ~(((uint64_t(1) << end) - 1));
        runs_ = uint64_t(1) << __builtin_popcountll(outer_);
    }

    uint64_t count() const { return runs_ * length_; }
    uint64_t stride() const { return uint64_t(1) << stride_shift_; }

    // Calls body(first, n, stride) on the indices numbered [lo, hi) in
    // ascending order, one call per (part of a) run.
    template <typename Body>
    void visit(uint64_t lo, uint64_t hi, Body&& body) const {
        if (lo >= hi) return;
        uint64_t run = lo / length_, pos = lo % length_;
        uint64_t high = deposit(run);
        while (lo < hi) {
            const uint64_t n = std::min(length_ - pos, hi - lo);
            body(high | set_ | (pos << stride_shift_), n, stride());
            lo += n;
            pos = 0;
            high = ((high | ~outer_) + 1) & outer_;  // next value over the outer bits
        }
    }

private:
    // The k-th value over the outer bits, ascending.
    uint64_t deposit(uint64_t k) const {
        uint64_t out = 0;
        for (uint64_t bits = outer_; bits != 0 && k != 0; bits &= bits - 1, k >>= 1)
            if (k & 1) out |= bits & (~bits + 1);
        return out;
    }

    uint64_t set_;
    int stride_shift_;
    uint64_t length_, outer_, runs_;
};

// Runs body over every index of `runs`, split among the team when the gate
// touches at least kSerialAmplitudeLimit amplitudes; each index is visited
// once, so the split does not change any result.
template <typename Body>
void for_each_run(const IndexRuns& runs, uint64_t touched, Body&& body) {
    const uint64_t count = runs.count();
    const int team = touched < kSerialAmplitudeLimit ? 1 : team_size();
    if (team <= 1) {
        runs.visit(0, count, body);
        return;
    }
#pragma omp parallel num_threads(team)
    {
        const uint64_t parts = static_cast<uint64_t>(omp_get_num_threads());
        const uint64_t me = static_cast<uint64_t>(omp_get_thread_num());
        runs.visit(count * me / parts, count * (me + 1) / parts, body);
    }
}

// Calls visit(base) for every index whose bits b0 and b1 are clear and whose
// control bits are all set; the four entries of a base are touched by it alone.
template <typename Visit>
void for_each_pair_base(int nbits, int b0, int b1, uint64_t cmask, Visit visit) {
    const uint64_t bit0 = uint64_t(1) << b0, bit1 = uint64_t(1) << b1;
    const IndexRuns runs(nbits, bit0 | bit1 | cmask, cmask);
    const uint64_t touched = runs.count() * 4;
    for_each_run(runs, touched, [&](uint64_t first, uint64_t n, uint64_t stride) {
        for (uint64_t k = 0; k < n; ++k) visit(first + k * stride);
    });
}

// Calls pair(lo, hi) on the entries (i, i + 2^t) of every index i whose bit t
// is clear and whose control bits are all set.
template <typename Pair>
void for_each_target_pair(cplx* a, int nbits, int t, uint64_t cmask, Pair pair) {
    const uint64_t tbit = uint64_t(1) << t;
    const IndexRuns runs(nbits, tbit | cmask, cmask);
    for_each_run(runs, runs.count() * 2, [&](uint64_t first, uint64_t n, uint64_t stride) {
        // A copy the stores into `a` cannot reach, so its coefficients stay in registers.
        const Pair local = pair;
        cplx* lo = a + first;
        for (uint64_t k = 0; k < n; ++k) local(lo + k * stride, lo + k * stride + tbit);
    });
}

// In-place 4x4 map on the entries (base, base|i1, base|i2, base|i3), the
// matrix given as Coeff pairs.
inline void apply_4x4(cplx* a, uint64_t base, uint64_t i1, uint64_t i2, const Coeff* m) {
    const uint64_t idx[4] = {base, base | i1, base | i2, base | i1 | i2};
    const v2d v[4] = {load(a + idx[0]), load(a + idx[1]), load(a + idx[2]), load(a + idx[3])};
    for (int r = 0; r < 4; ++r) {
        const Coeff* row = m + r * 4;
        store(a + idx[r], mul_add(row[0], v[0], row[1], v[1]) + mul_add(row[2], v[2], row[3], v[3]));
    }
}

}  // namespace

void apply_matrix1(cplx* a, int nbits, int t, uint64_t cmask, const cplx* m) {
    const Coeff m00 = coeff(m[0]), m01 = coeff(m[1]), m10 = coeff(m[2]), m11 = coeff(m[3]);
    for_each_target_pair(a, nbits, t, cmask, [=](cplx* lo, cplx* hi) {
        const v2d x = load(lo), y = load(hi);
        store(lo, mul_add(m00, x, m01, y));
        store(hi, mul_add(m10, x, m11, y));
    });
}

void apply_diagonal1(cplx* a, int nbits, int t, uint64_t cmask, cplx d0, cplx d1) {
    const uint64_t tbit = uint64_t(1) << t;
    const Coeff c0 = coeff(d0), c1 = coeff(d1);
    if (d0 == cplx(1.0, 0.0)) {  // only the entries with the target bit set change
        const IndexRuns runs(nbits, tbit | cmask, tbit | cmask);
        for_each_run(runs, runs.count(), [&](uint64_t first, uint64_t n, uint64_t stride) {
            const Coeff c = c1;  // in registers: the stores below cannot reach it
            cplx* p = a + first;
            for (uint64_t k = 0; k < n; ++k) store(p + k * stride, mul(c, load(p + k * stride)));
        });
        return;
    }
    for_each_target_pair(a, nbits, t, cmask, [=](cplx* lo, cplx* hi) {
        store(lo, mul(c0, load(lo)));
        store(hi, mul(c1, load(hi)));
    });
}

void apply_matrix2(cplx* a, int nbits, int t0, int t1, uint64_t cmask, const cplx* m) {
    const uint64_t b0 = uint64_t(1) << t0, b1 = uint64_t(1) << t1;
    Coeff c[16];
    for (int k = 0; k < 16; ++k) c[k] = coeff(m[k]);
    for_each_pair_base(nbits, t0, t1, cmask, [&](uint64_t base) { apply_4x4(a, base, b0, b1, c); });
}

void apply_swap(cplx* a, int nbits, int t0, int t1, uint64_t cmask) {
    const uint64_t b0 = uint64_t(1) << t0, b1 = uint64_t(1) << t1;
    for_each_pair_base(nbits, t0, t1, cmask, [&](uint64_t base) { std::swap(a[base | b0], a[base | b1]); });
}

void apply_householder(cplx* a, int nbits, const std::vector<int>& targets, uint64_t cmask,
                       const double* target) {
    const size_t k = targets.size();
    const uint64_t len = uint64_t(1) << k;
    std::vector<double> v(target, target + len);
    double vv = 0.0;
    for (uint64_t j = 0; j < len; ++j) {
        v[j] = (j == 0 ? 1.0 : 0.0) - v[j];
        vv += v[j] * v[j];
    }
    if (vv == 0.0) return;
    std::vector<uint64_t> offset(len, 0);
    uint64_t tmask = 0;
    for (uint64_t j = 0; j < len; ++j)
        for (size_t b = 0; b < k; ++b)
            if ((j >> b) & 1) offset[j] |= uint64_t(1) << targets[b];
    for (int t : targets) tmask |= uint64_t(1) << t;
    const double scale = 2.0 / vv;
    const IndexRuns runs(nbits, tmask | cmask, cmask);
    for_each_run(runs, runs.count() * len, [&](uint64_t first, uint64_t n, uint64_t stride) {
        for (uint64_t r = 0; r < n; ++r) {
            const uint64_t base = first + r * stride;
            cplx dot(0.0, 0.0);
            for (uint64_t j = 0; j < len; ++j) dot += v[j] * a[base | offset[j]];
            dot *= scale;
            for (uint64_t j = 0; j < len; ++j) a[base | offset[j]] -= v[j] * dot;
        }
    });
}

void apply_superoperator(cplx* a, int nbits, int row_bit, int col_bit, const double* m) {
    // Entry order (r, c) = 00, 01, 10, 11: the column bit is the low one. A
    // real coefficient acts as the complex (m, 0), as it always has.
    const uint64_t br = uint64_t(1) << row_bit, bc = uint64_t(1) << col_bit;
    Coeff c[16];
    for (int k = 0; k < 16; ++k) c[k] = coeff(cplx(m[k], 0.0));
    for_each_pair_base(nbits, row_bit, col_bit, 0, [&](uint64_t base) { apply_4x4(a, base, bc, br, c); });
}

}  // namespace simcore
