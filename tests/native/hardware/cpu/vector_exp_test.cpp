// The host float32 exponential gives exactly the C library's expf, bit for
// bit, whatever the input: the GPU side (the same expf) and the host must
// stay equal. Each check compares bit patterns, so NaN payloads and the sign
// of zero count too.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hardware/cpu/cpu_math.h"
#include "hardware/cpu/cpu_vector_exp.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"

namespace {

using kelto::cpu::exp_floats;

float from_bits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t bits_of(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The first element of `got` whose bits differ from expf of `in`, or -1.
int64_t first_mismatch(const float* in, const float* got, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (bits_of(got[i]) != bits_of(::expf(in[i]))) return i;
  }
  return -1;
}

std::string describe(float x, float got) {
  char text[160];
  std::snprintf(text, sizeof text, "x = %a (bits %08x): got bits %08x, expf gives %08x", x, bits_of(x), bits_of(got),
                bits_of(::expf(x)));
  return text;
}

// Every `stride`th bit pattern (an odd stride reaches every low bit
// combination and both signs), in chunks as the kernel sees them.
int64_t sampled_mismatches(uint32_t stride, std::string* example) {
  constexpr int64_t kChunk = 1 << 16;
  std::vector<float> in(kChunk), out(kChunk);
  int64_t mismatches = 0;
  uint64_t pattern = 0;
  while (pattern <= UINT32_MAX) {
    int64_t n = 0;
    for (; n < kChunk && pattern <= UINT32_MAX; ++n, pattern += stride) in[n] = from_bits(uint32_t(pattern));
    exp_floats(in.data(), out.data(), n);
    for (int64_t i = 0; i < n; ++i) {
      if (bits_of(out[i]) != bits_of(::expf(in[i]))) {
        if (mismatches++ == 0) *example = describe(in[i], out[i]);
      }
    }
  }
  return mismatches;
}

TEST(VectorExp, StridedSampleOfEveryFloatMatchesExpf) {
  std::string example;
  EXPECT_EQ(sampled_mismatches(257, &example), 0) << example;
}

// The values where the kernel changes course or the result changes kind.
const std::vector<float>& special_values() {
  static const std::vector<float> values = [] {
    std::vector<float> v = {0.0f, -0.0f, FLT_MIN, -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, from_bits(0x007fffff),
                            from_bits(0x807fffff), 1e-30f, -1e-30f, 1e-8f, -1e-8f, 1.0f, -1.0f, 0.5f, -0.5f,
                            INFINITY, -INFINITY, FLT_MAX, -FLT_MAX,
                            // NaNs: quiet and signalling, both signs, with payloads.
                            from_bits(0x7fc00000), from_bits(0xffc00000), from_bits(0x7fc12345), from_bits(0xffd54321),
                            from_bits(0x7f800001), from_bits(0xff800001), from_bits(0x7fbfffff), from_bits(0xffbfffff),
                            // Overflow: ln FLT_MAX = 88.72284; the kernel's own range ends at 88.72.
                            88.72283935546875f, 88.72f, 88.75f, 89.0f, 100.0f,
                            // Underflow: results turn subnormal below ln FLT_MIN = -87.33655, zero
                            // below about -103.97; the kernel's own range starts at -87.33.
                            -87.33f, -87.336544f, -87.33655f, -87.5f, -100.0f, -103.97207f, -103.972084f, -104.0f,
                            -150.0f,
                            // Near the rounding point of the reduction (x / ln2 half an integer).
                            0.34657359f, -0.34657359f, 1.0397208f, -1.0397208f};
    for (float edge : {88.72f, -87.33f, 88.72283935546875f, -87.336544f, -103.97207f}) {
      v.push_back(std::nextafter(edge, INFINITY));
      v.push_back(std::nextafter(edge, -INFINITY));
    }
    return v;
  }();
  return values;
}

class VectorExpSpecialValue : public ::testing::TestWithParam<float> {};

// The value in every lane position of a run of ordinary values, and in the
// scalar tail, so each lane's own handling is reached.
TEST_P(VectorExpSpecialValue, MatchesExpfInEveryLane) {
  const float x = GetParam();
  constexpr int kRun = 41;
  for (int position = 0; position < kRun; ++position) {
    std::vector<float> in(kRun), out(kRun);
    for (int i = 0; i < kRun; ++i) in[i] = 0.37f * float(i - 20);
    in[position] = x;
    exp_floats(in.data(), out.data(), kRun);
    const int64_t bad = first_mismatch(in.data(), out.data(), kRun);
    ASSERT_EQ(bad, -1) << "position " << position << ": " << describe(in[bad], out[bad]);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, VectorExpSpecialValue, ::testing::ValuesIn(special_values()));

// Every float between -104 and 89 below 2^-9 apart: the whole range of
// finite nonzero results, many of them near rounding midpoints.
TEST(VectorExp, DenseRangeOfResultsMatchesExpf) {
  std::vector<float> in;
  for (float x = -104.0f; x < 89.0f; x += 0x1p-9f) in.push_back(x);
  std::vector<float> out(in.size());
  exp_floats(in.data(), out.data(), int64_t(in.size()));
  const int64_t bad = first_mismatch(in.data(), out.data(), int64_t(in.size()));
  EXPECT_EQ(bad, -1) << (bad >= 0 ? describe(in[bad], out[bad]) : "");
}

TEST(VectorExp, InPlaceAndUnalignedRunsMatchExpf) {
  std::vector<float> source(1000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = std::ldexp(float(i % 97) - 48.0f, -int(i % 5)) + 1e-3f * i;
  // Starts and counts that leave every tail length and misalign the loads.
  for (int start = 0; start < 9; ++start) {
    for (int count : {0, 1, 7, 15, 16, 17, 31, 33, 250}) {
      std::vector<float> buffer(source.begin() + start, source.begin() + start + count);
      exp_floats(buffer.data(), buffer.data(), count);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(bits_of(buffer[i]), bits_of(::expf(source[start + i]))) << "start " << start << " count " << count;
      }
    }
  }
}

// The tensor kernel over more elements than one thread takes (the engine's
// team splits them) gives expf's bits, out of place and in place.
TEST(VectorExp, Float32TensorKernelMatchesExpf) {
  const int64_t n = 100003;
  auto input = std::make_unique<Tensor>(std::vector<int64_t>{n}, Tensor::option_code(kelto::kFloat32, 0));
  auto output = std::make_unique<Tensor>(std::vector<int64_t>{n}, Tensor::option_code(kelto::kFloat32, 0));
  float* in = static_cast<float*>(input->getRawData());
  for (int64_t i = 0; i < n; ++i) in[i] = from_bits(uint32_t(i * 42937) ^ 0x42000000u);
  const std::vector<float> original(in, in + n);
  cpu_exp_templates_impl(input.get(), output.get());
  const float* out = static_cast<const float*>(output->getRawData());
  int64_t bad = first_mismatch(original.data(), out, n);
  ASSERT_EQ(bad, -1) << describe(original[bad], out[bad]);
  cpu_exp_templates_impl(input.get(), input.get());
  bad = first_mismatch(original.data(), in, n);
  EXPECT_EQ(bad, -1) << describe(original[bad], in[bad]);
}

// All 2^32 inputs (a minute or so on three threads): run by hand with
// --gtest_also_run_disabled_tests --gtest_filter=VectorExp.DISABLED_*.
TEST(VectorExp, DISABLED_EveryFloatMatchesExpf) {
  std::atomic<int64_t> mismatches{0};
  std::string example;
#pragma omp parallel for schedule(dynamic) num_threads(3)
  for (int64_t high = 0; high < (int64_t(1) << 16); ++high) {
    std::vector<float> in(1 << 16), out(1 << 16);
    for (int64_t low = 0; low < (1 << 16); ++low) in[low] = from_bits(uint32_t(high << 16 | low));
    exp_floats(in.data(), out.data(), 1 << 16);
    for (int64_t low = 0; low < (1 << 16); ++low) {
      if (bits_of(out[low]) != bits_of(::expf(in[low])) && mismatches++ == 0) {
#pragma omp critical
        example = describe(in[low], out[low]);
      }
    }
  }
  EXPECT_EQ(mismatches.load(), 0) << example;
}

}  // namespace
