// The host's float32 exponential: on a processor with AVX2 and FMA (asked
// at run time, so the portable build has it too), e^x in double precision
// over sixteen lanes at a time, rounded to float; elsewhere the C library's
// expf per element. The fused products here only shrink the error below; the
// results are expf's either way, so the build's no-FMA rule (host results
// equal to the GPU's) still holds.
//
// Why every vector result equals ::expf's. The double y below is within a
// relative 2^-39.5 of e^x: the polynomial (a Chebyshev fit of e^r on
// |r| <= 0.34658, just over ln2/2) errs by at most 2^-39.77, the reduction
// x - k ln2 by 2^-47, the roundings of the evaluation by a few 2^-53. So y
// is within 2^14 units of its last place of e^x. Rounding y to float drops
// its 29 low mantissa bits, whose value 2^28 is the float rounding midpoint.
// When those bits are kMidpointWindow or more from it (0.00244 of a float
// ULP, one ULP being 2^29 units), e^x is more than kMidpointWindow - 2^14
// units, over 0.002 ULP, from every midpoint: y then rounds to the float
// nearest e^x, and so does any result within 0.502 ULP of e^x, as the C
// library's expf is. Lanes inside the window (about 0.5% of them), lanes
// whose result is not a normal float, and NaNs take ::expf itself. A
// comparison over all 2^32 inputs (a disabled native test) confirms it.
#include "hardware/cpu/cpu_vector_exp.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELTO_VECTOR_EXP 1
#define KELTO_AVX2_FMA __attribute__((target("avx2,fma")))
#endif

namespace kelto {
namespace cpu {

#if defined(KELTO_VECTOR_EXP)
namespace {

// e^x is a normal float, with a margin, for x in this range: ln 2^-126 is
// -87.3365 and ln FLT_MAX is 88.7228.
constexpr float kLowestInput = -87.33f;
constexpr float kHighestInput = 88.72f;

constexpr double kLog2e = 0x1.71547652b82fep+0;
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
// Adding it rounds a double below 2^51 in magnitude to an integer k, which
// then stands in the low mantissa bits.
constexpr double kRoundingShift = 0x1.8p52;

// e^r ~ sum of kExpFit[n] r^n for |r| <= 0.34658.
constexpr double kExpFit[] = {0x1.0000000000000p+0,  0x1.ffffffffd38a6p-1,  0x1.fffffffff71cap-2,
                              0x1.555555a2701eep-3,  0x1.5555557429b96p-5,  0x1.111080ab493d2p-7,
                              0x1.6c164df213734p-10, 0x1.a1aa82e0ab8efp-13, 0x1.a15a52a2712f5p-16};
constexpr int kDegree = 8;

constexpr int32_t kDroppedMask = (1 << 29) - 1;
constexpr int32_t kMidpoint = 1 << 28;
constexpr int32_t kMidpointWindow = 5 << 18;

// Groups of four lanes stepped together: one chain alone would leave the
// pipes idle for its latency.
constexpr int kGroups = 4;
constexpr int kLanes = 4 * kGroups;

KELTO_AVX2_FMA inline __m256d constant(double v) { return _mm256_set1_pd(v); }

// e^x of every lane of v, in place, in double precision.
KELTO_AVX2_FMA inline void exp_double_lanes(__m256d (&v)[kGroups]) {
  __m256d shifted[kGroups], r[kGroups], p[kGroups];
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
    shifted[g] = _mm256_fmadd_pd(v[g], constant(kLog2e), constant(kRoundingShift));
    const __m256d k = _mm256_sub_pd(shifted[g], constant(kRoundingShift));
    r[g] = _mm256_fnmadd_pd(k, constant(kLn2), v[g]);
    p[g] = constant(kExpFit[kDegree]);
  }
#pragma GCC unroll 8
  for (int n = kDegree - 1; n >= 0; --n) {
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) p[g] = _mm256_fmadd_pd(p[g], r[g], constant(kExpFit[n]));
  }
  // Times 2^k: k added to the exponent (the results are normal doubles).
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
    const __m256i k_exponent = _mm256_slli_epi64(_mm256_castpd_si256(shifted[g]), 52);
    v[g] = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p[g]), k_exponent));
  }
}

// Bit 2j set when lane j's dropped bits lie within the window of the
// midpoint (the odd bits are noise from the lanes' high halves).
KELTO_AVX2_FMA inline int near_midpoint(__m256d y) {
  const __m256i dropped = _mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi32(kDroppedMask));
  // Moves [midpoint - window, midpoint + window) to the lowest int32 values.
  const __m256i moved = _mm256_add_epi32(
      dropped, _mm256_set1_epi32(int32_t(uint32_t(INT32_MIN) - uint32_t(kMidpoint - kMidpointWindow))));
  const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(INT32_MIN + 2 * kMidpointWindow), moved);
  return _mm256_movemask_ps(_mm256_castsi256_ps(inside)) & 0x55;
}

KELTO_AVX2_FMA void exp_floats_avx2_fma(const float* in, float* out, int64_t count) {
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    __m256 x[kGroups / 2];
    __m256d v[kGroups];
    int outside = 0;
#pragma GCC unroll 2
    for (int h = 0; h < kGroups / 2; ++h) {
      x[h] = _mm256_loadu_ps(in + i + 8 * h);
      const __m256 in_range = _mm256_and_ps(_mm256_cmp_ps(x[h], _mm256_set1_ps(kLowestInput), _CMP_GE_OQ),
                                            _mm256_cmp_ps(x[h], _mm256_set1_ps(kHighestInput), _CMP_LE_OQ));
      outside |= (~_mm256_movemask_ps(in_range) & 0xff) << (8 * h);
      v[2 * h] = _mm256_cvtps_pd(_mm256_castps256_ps128(x[h]));
      v[2 * h + 1] = _mm256_cvtps_pd(_mm256_extractf128_ps(x[h], 1));
    }
    exp_double_lanes(v);
    int64_t near = 0;
#pragma GCC unroll 2
    for (int h = 0; h < kGroups / 2; ++h) {
      const __m128 low = _mm256_cvtpd_ps(v[2 * h]), high = _mm256_cvtpd_ps(v[2 * h + 1]);
      _mm256_storeu_ps(out + i + 8 * h, _mm256_set_m128(high, low));
      near |= int64_t(near_midpoint(v[2 * h]) | near_midpoint(v[2 * h + 1]) << 8) << (16 * h);
    }
    if (outside | near) {
      // The inputs from x, not `in`: the output may be the input.
      alignas(32) float lanes[kLanes];
#pragma GCC unroll 2
      for (int h = 0; h < kGroups / 2; ++h) _mm256_store_ps(lanes + 8 * h, x[h]);
      for (int lane = 0; lane < kLanes; ++lane) {
        if ((outside >> lane & 1) || (near >> (2 * lane) & 1)) out[i + lane] = ::expf(lanes[lane]);
      }
    }
  }
  for (; i < count; ++i) out[i] = ::expf(in[i]);
}

bool has_avx2_fma() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

}  // namespace
#endif

void exp_floats(const float* in, float* out, int64_t count) {
#if defined(KELTO_VECTOR_EXP)
  if (has_avx2_fma()) {
    exp_floats_avx2_fma(in, out, count);
    return;
  }
#endif
  for (int64_t i = 0; i < count; ++i) out[i] = ::expf(in[i]);
}

}  // namespace cpu
}  // namespace kelto
