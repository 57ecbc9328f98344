#include "kernels.hpp"

namespace simcore {

namespace {

// The i-th index whose bit `t` is clear.
inline uint64_t insert_zero(uint64_t i, int t) {
    const uint64_t low = i & ((uint64_t(1) << t) - 1);
    return ((i >> t) << (t + 1)) | low;
}

// Plain complex arithmetic: std::complex's operator* adds NaN/inf recovery
// (a library call on every special result) that costs a large share of a
// memory-bound pass; infinities and NaNs still propagate here.
inline cplx mul(cplx a, cplx b) {
    return cplx(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

inline cplx mul_add(cplx a, cplx x, cplx b, cplx y) {
    return cplx(a.real() * x.real() - a.imag() * x.imag() + (b.real() * y.real() - b.imag() * y.imag()),
                a.real() * x.imag() + a.imag() * x.real() + (b.real() * y.imag() + b.imag() * y.real()));
}

// Calls visit(base) for every index whose bits b0 and b1 are clear and whose
// control bits are all set.
template <typename Visit>
void for_each_pair_base(int nbits, int b0, int b1, uint64_t cmask, Visit visit) {
    const uint64_t quarter = uint64_t(1) << (nbits - 2);
    const int lo = b0 < b1 ? b0 : b1, hi = b0 < b1 ? b1 : b0;
    for (uint64_t k = 0; k < quarter; ++k) {
        const uint64_t base = insert_zero(insert_zero(k, lo), hi);
        if ((base & cmask) == cmask) visit(base);
    }
}

// In-place 4x4 map on the entries (base, base|i1, base|i2, base|i3).
template <typename Coeff>
inline void apply_4x4(cplx* a, uint64_t base, uint64_t i1, uint64_t i2, const Coeff* m) {
    const uint64_t idx[4] = {base, base | i1, base | i2, base | i1 | i2};
    const cplx v[4] = {a[idx[0]], a[idx[1]], a[idx[2]], a[idx[3]]};
    for (int r = 0; r < 4; ++r) {
        a[idx[r]] = mul_add(m[r * 4], v[0], m[r * 4 + 1], v[1]) + mul_add(m[r * 4 + 2], v[2], m[r * 4 + 3], v[3]);
    }
}

}  // namespace

void apply_matrix1(cplx* a, int nbits, int t, uint64_t cmask, const cplx* m) {
    const uint64_t dim = uint64_t(1) << nbits, tbit = uint64_t(1) << t;
    const cplx m00 = m[0], m01 = m[1], m10 = m[2], m11 = m[3];
    // Blocks of 2*tbit entries: the pairs (lo, lo + tbit) run contiguously.
    for (uint64_t block = 0; block < dim; block += 2 * tbit) {
        for (uint64_t i0 = block; i0 < block + tbit; ++i0) {
            if ((i0 & cmask) != cmask) continue;
            const uint64_t i1 = i0 | tbit;
            const cplx x = a[i0], y = a[i1];
            a[i0] = mul_add(m00, x, m01, y);
            a[i1] = mul_add(m10, x, m11, y);
        }
    }
}

void apply_diagonal1(cplx* a, int nbits, int t, uint64_t cmask, cplx d0, cplx d1) {
    const uint64_t dim = uint64_t(1) << nbits, tbit = uint64_t(1) << t;
    const bool skip_zero = (d0 == cplx(1.0, 0.0));
    for (uint64_t i = 0; i < dim; ++i) {
        if ((i & cmask) != cmask) continue;
        if (i & tbit) a[i] = mul(d1, a[i]);
        else if (!skip_zero) a[i] = mul(d0, a[i]);
    }
}

void apply_matrix2(cplx* a, int nbits, int t0, int t1, uint64_t cmask, const cplx* m) {
    const uint64_t b0 = uint64_t(1) << t0, b1 = uint64_t(1) << t1;
    for_each_pair_base(nbits, t0, t1, cmask, [&](uint64_t base) { apply_4x4(a, base, b0, b1, m); });
}

void apply_swap(cplx* a, int nbits, int t0, int t1, uint64_t cmask) {
    const uint64_t b0 = uint64_t(1) << t0, b1 = uint64_t(1) << t1;
    for_each_pair_base(nbits, t0, t1, cmask, [&](uint64_t base) { std::swap(a[base | b0], a[base | b1]); });
}

void apply_householder(cplx* a, int nbits, const std::vector<int>& targets, uint64_t cmask,
                       const double* target) {
    const size_t k = targets.size();
    const uint64_t len = uint64_t(1) << k, dim = uint64_t(1) << nbits;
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
    for (uint64_t base = 0; base < dim; ++base) {
        if ((base & tmask) || (base & cmask) != cmask) continue;
        cplx dot(0.0, 0.0);
        for (uint64_t j = 0; j < len; ++j) dot += v[j] * a[base | offset[j]];
        dot *= scale;
        for (uint64_t j = 0; j < len; ++j) a[base | offset[j]] -= v[j] * dot;
    }
}

void apply_superoperator(cplx* a, int nbits, int row_bit, int col_bit, const double* m) {
    // Entry order (r, c) = 00, 01, 10, 11: the column bit is the low one.
    const uint64_t br = uint64_t(1) << row_bit, bc = uint64_t(1) << col_bit;
    for_each_pair_base(nbits, row_bit, col_bit, 0, [&](uint64_t base) { apply_4x4(a, base, bc, br, m); });
}

}  // namespace simcore
