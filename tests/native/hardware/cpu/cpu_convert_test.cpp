/*
 * Checks the host's dtype conversion, scalar fills, expand, concat and complex-part kernels on
 * tiny tensors whose results can be worked out by hand. Conversions go through a one-element
 * tensor per case, with the dtype given as its numeric code (0 bool, 1 to 5 the integers, 6 and 7
 * the floats, 8 and 9 the complex types). The other tests write tensor storage directly, call a
 * kernel that fills a tensor made beforehand, and read the raw buffer back. Unsupported dtype
 * codes are covered too, since the kernels differ in whether they throw or leave the data alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "hardware/cpu/cpu_convert.h"
#include "hardware/cpu/cpu_core.h"
#include "tensor/complex_scalar.h"
#include "tensor/tensor.h"

namespace {

using c64 = complex_scalar::complex<float>;
using c128 = complex_scalar::complex<double>;

// The bytes go in and out by memcpy, so From and To must have the element sizes of the codes
// `from` and `to`; nothing here checks that, and a wider To would read past the single element.
template <typename To, typename From>
To convert_one(From v, int64_t from, int64_t to) {
  Tensor src({1}, static_cast<int>(from));
  std::memcpy(src.getRawData(), &v, sizeof(From));
  std::unique_ptr<Tensor> out(dtype_convert_cpu(&src, to));
  To r;
  std::memcpy(&r, out->getRawData(), sizeof(To));
  return r;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DtypeConvert, FloatingToIntegerTruncatesThroughTheWidth) {
  // The value is truncated first and then keeps its low bits: 300.7 becomes 300, and 300 - 256 =
  // 44.
  EXPECT_EQ((convert_one<uint8_t>(300.7f, 6, 1)), 44);
  EXPECT_EQ((convert_one<uint8_t>(-1.0f, 6, 1)), 255);
  EXPECT_EQ((convert_one<int8_t>(200.0f, 6, 2)), -56);
  // 40000 - 65536 = -25536.
  EXPECT_EQ((convert_one<int16_t>(40000.0f, 6, 3)), -25536);
  EXPECT_EQ((convert_one<int32_t>(-0.7f, 6, 4)), 0);
  EXPECT_EQ((convert_one<int32_t>(2.7f, 6, 4)), 2);
  EXPECT_EQ((convert_one<int32_t>(-2.7f, 6, 4)), -2);
  EXPECT_EQ((convert_one<int64_t>(1e10, 7, 5)), 10000000000LL);
  // 1e10 does not fit in 32 bits and gives the int32 minimum, not the low 32 bits of the integer.
  EXPECT_EQ((convert_one<int32_t>(1e10, 7, 4)), std::numeric_limits<int32_t>::min());
  // Narrow targets go through int32: 1e10 becomes 0x80000000, whose low 16 bits are 0. Wrapping
  // 1e10 directly would give -7168.
  EXPECT_EQ((convert_one<int16_t>(1e10, 7, 3)), 0);
  EXPECT_EQ((convert_one<uint8_t>(1e10, 7, 1)), 0);
  EXPECT_EQ((convert_one<int32_t>(kNaN, 7, 4)), std::numeric_limits<int32_t>::min());
  EXPECT_EQ((convert_one<int64_t>(kNaN, 7, 5)), std::numeric_limits<int64_t>::min());
  // NaN takes the same path: the int32 minimum has a zero low byte.
  EXPECT_EQ((convert_one<uint8_t>(kNaN, 7, 1)), 0);
  EXPECT_EQ((convert_one<int32_t>(float(NAN), 6, 4)), std::numeric_limits<int32_t>::min());
}

TEST(DtypeConvert, BoolAndComplexRules) {
  // Bool means "not equal to zero", so NaN is true and -0.0 is false.
  EXPECT_EQ((convert_one<uint8_t>(kNaN, 7, 0)), 1);
  EXPECT_EQ((convert_one<uint8_t>(-0.0, 7, 0)), 0);
  EXPECT_EQ((convert_one<uint8_t>(c64(0, 2), 8, 0)), 1);
  // The imaginary part alone makes the value true, and it is tested before any truncation: 0.5
  // would otherwise become 0.
  EXPECT_EQ((convert_one<uint8_t>(c64(0, 0.5f), 8, 0)), 1);
  // Every other real target drops the imaginary part.
  EXPECT_EQ((convert_one<float>(c64(0, 2), 8, 6)), 0.0f);
  EXPECT_EQ((convert_one<int32_t>(c64(0, 2), 8, 4)), 0);
  EXPECT_EQ((convert_one<float>(c64(1.5f, 2.5f), 8, 6)), 1.5f);
  c64 narrowed = convert_one<c64>(c128(1.5, -2.5), 9, 8);
  EXPECT_EQ(narrowed.real, 1.5f);
  EXPECT_EQ(narrowed.imag, -2.5f);
  c128 widened = convert_one<c128>(2.5, 7, 9);
  EXPECT_EQ(widened.real, 2.5);
  EXPECT_EQ(widened.imag, 0.0);
  EXPECT_EQ((convert_one<c128>(int64_t(7), 5, 9).real), 7.0);
  // A bool byte that is not 0 or 1 keeps its value into wider integers.
  EXPECT_EQ((convert_one<int32_t>(uint8_t(2), 0, 4)), 2);
}

TEST(DtypeConvert, IntegerAndFloatRounding) {
  // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53; the next line does
  // the same at 2^24 for float.
  EXPECT_EQ((convert_one<double>(int64_t(9007199254740993LL), 5, 7)), 9007199254740992.0);
  EXPECT_EQ((convert_one<float>(int32_t(16777217), 4, 6)), 16777216.0f);
  EXPECT_EQ((convert_one<int8_t>(uint8_t(200), 1, 2)), -56);
  EXPECT_EQ((convert_one<uint8_t>(int8_t(-1), 2, 1)), 255);
  EXPECT_EQ((convert_one<int16_t>(int8_t(-1), 2, 3)), -1);
  EXPECT_EQ((convert_one<int16_t>(uint8_t(255), 1, 3)), 255);
  // 65537 = 65536 + 1, so the low 16 bits hold 1.
  EXPECT_EQ((convert_one<int16_t>(int32_t(65537), 4, 3)), 1);
  EXPECT_TRUE(std::isinf(convert_one<float>(1e300, 7, 6)));
}

TEST(DtypeConvert, SameDtypeIsABitCopyAndBadTargetsRaise) {
  // A NaN never compares equal to itself, so the bits are compared; the payload in the low bits
  // would show a copy that rebuilt the NaN.
  const uint64_t payload = 0x7ff8000000001234ULL;
  double nan_with_payload;
  std::memcpy(&nan_with_payload, &payload, 8);
  double copied = convert_one<double>(nan_with_payload, 7, 7);
  uint64_t bits;
  std::memcpy(&bits, &copied, 8);
  EXPECT_EQ(bits, payload);

  Tensor src({2}, 6);
  // Returns a marker text when nothing is thrown, so a missing exception fails the comparison with
  // a readable message.
  auto message = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("<no error>");
  };
  EXPECT_EQ(message([&] { delete dtype_convert_cpu(&src, 10); }), "Kelto runtimeError: Not valid data type.");
  // The low byte of 256 is 0, the code of bool, so a code cut to one byte would be accepted here.
  EXPECT_EQ(message([&] { delete dtype_convert_cpu(&src, 256); }),
            "Kelto runtimeError: Not support data type yet.  (256)");
  Tensor dst({2}, 6);
  static_cast<float*>(dst.getRawData())[0] = 9.0f;
  EXPECT_EQ(message([&] { dtype_convert_into_new_tensor_cpu(&src, &dst, 10); }),
            "Kelto runtimeError: Not support data type yet.  (10)");
  // The rejected conversion must not have written to the target: the 9 placed there beforehand is
  // still present.
  EXPECT_EQ(static_cast<float*>(dst.getRawData())[0], 9.0f);
}

// T must match the tensor's dtype, as the bytes are copied without conversion.
template <typename T>
T first(Tensor& t) {
  T v;
  std::memcpy(&v, t.getRawData(), sizeof(T));
  return v;
}

TEST(CpuFill, ConvertsTheScalarOnce) {
  Tensor i32({3}, 4), u8({3}, 1), b({3}, 0), f32({3}, 6), z128({3}, 9), z64({2}, 8);
  cpu_fill_templates_impl(&i32, 2.7f);
  EXPECT_EQ(first<int32_t>(i32), 2);
  cpu_fill_templates_impl(&i32, float(NAN));
  EXPECT_EQ(first<int32_t>(i32), std::numeric_limits<int32_t>::min());
  cpu_fill_templates_impl(&u8, 300.5f);
  EXPECT_EQ(first<uint8_t>(u8), 44);
  cpu_fill_templates_impl(&u8, int32_t(-1));
  EXPECT_EQ(first<uint8_t>(u8), 255);
  cpu_fill_templates_impl(&u8, 1e10f);
  EXPECT_EQ(first<uint8_t>(u8), 0);
  cpu_fill_templates_impl(&b, kNaN);
  EXPECT_EQ(first<uint8_t>(b), 1);
  // 256 has a zero low byte but is still true: the scalar is compared with zero, not narrowed to a
  // byte.
  cpu_fill_templates_impl(&b, int32_t(256));
  EXPECT_EQ(first<uint8_t>(b), 1);
  cpu_fill_templates_impl(&b, 0.0);
  EXPECT_EQ(first<uint8_t>(b), 0);
  cpu_fill_templates_impl(&f32, c64(0, 2));
  EXPECT_EQ(first<float>(f32), 0.0f);
  cpu_fill_templates_impl(&b, c64(0, 2));
  EXPECT_EQ(first<uint8_t>(b), 1);
  cpu_fill_templates_impl(&z128, 1.5f);
  EXPECT_EQ(first<c128>(z128).real, 1.5);
  cpu_fill_templates_impl(&z64, c128(0.1, 0.2));
  EXPECT_EQ(first<c64>(z64).imag, 0.2f);
  cpu_fill_ones_templates_impl(&z64);
  EXPECT_EQ(first<c64>(z64).real, 1.0f);
  EXPECT_EQ(first<c64>(z64).imag, 0.0f);
  cpu_fill_zeros_templates_impl(&f32);
  // -0.0 == 0.0 holds, so only the sign bit shows that the fill wrote positive zero.
  EXPECT_EQ(std::signbit(first<float>(f32)), false);
  Tensor bad({2}, 6);
  static_cast<float*>(bad.getRawData())[0] = 3.0f;
  // With an unknown code the three fills return without throwing or writing. The storage is still
  // float32, so the code is put back before the value is read.
  bad.dtype = 10;
  cpu_fill_ones_templates_impl(&bad);
  cpu_fill_templates_impl(&bad, 1.0f);
  cpu_fill_zeros_templates_impl(&bad);
  bad.dtype = 6;
  EXPECT_EQ(first<float>(bad), 3.0f);
}

std::vector<float> values(Tensor& t) {
  auto* d = static_cast<float*>(t.getRawData());
  return std::vector<float>(d, d + t.Size());
}

void iota(Tensor& t, float start = 0) {
  auto* d = static_cast<float*>(t.getRawData());
  for (int64_t i = 0; i < t.Size(); ++i) d[i] = start + float(i);
}

// An axis of length 1 is broadcast, and a longer one is repeated as a tile. In the 4x6 result,
// element (3, 4) comes from tile element (1, 1), which is 1 * 3 + 1 = 4.
TEST(CpuCore, ExpandBroadcastsAndRepeats) {
  Tensor col({3, 1}, 6), wide({3, 4}, 6);
  iota(col);
  cpu_expand_templates(&col, &wide);
  EXPECT_EQ(values(wide), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
  Tensor tile({2, 3}, 6), tiled({4, 6}, 6);
  iota(tile);
  cpu_expand_templates(&tile, &tiled);
  auto v = values(tiled);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(v[r * 6 + c], float((r % 2) * 3 + c % 3));
  Tensor one({1}, 6), scalar({}, 6);
  iota(one, 7);
  cpu_expand_templates(&one, &scalar);
  EXPECT_EQ(values(scalar)[0], 7.0f);
}

TEST(CpuCore, ConcatPlacesBlocksAlongTheAxis) {
  Tensor a({2, 1}, 6), b({2, 2}, 6), out({2, 3}, 6);
  iota(a, 10);
  iota(b, 20);
  cpu_concat_templates({&a, &b}, &out, 1);
  // Along the last axis the rows interleave: a holds 10, 11 and b holds 20 to 23, so row 0 is 10,
  // 20, 21 and row 1 is 11, 22, 23.
  EXPECT_EQ(values(out), (std::vector<float>{10, 20, 21, 11, 22, 23}));
  Tensor c({2, 3}, 6), d({1, 3}, 6), rows({3, 3}, 6);
  iota(c);
  iota(d, 6);
  cpu_concat_templates({&c, &d}, &rows, 0);
  EXPECT_EQ(values(rows), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  rows.dtype = 12;
  // An empty input list returns before the dtype matters; with an input present the same unknown
  // code throws.
  EXPECT_NO_THROW(cpu_concat_templates({}, &rows, 0));
  EXPECT_THROW(cpu_concat_templates({&c}, &rows, 0), std::invalid_argument);
  EXPECT_THROW(cpu_copy_dtype(&rows, &c), std::invalid_argument);
  EXPECT_THROW(cpu_expand_templates(&rows, &c), std::invalid_argument);
  rows.dtype = 6;
}

TEST(CpuCore, ComplexViews) {
  Tensor z({2}, 9), re({2}, 7), im({2}, 7), conj({2}, 9);
  auto* d = static_cast<c128*>(z.getRawData());
  d[0] = c128(1, 0);
  d[1] = c128(-2, 3);
  cpu_real(&z, &re);
  cpu_imag(&z, &im);
  EXPECT_EQ(static_cast<double*>(re.getRawData())[1], -2.0);
  EXPECT_EQ(static_cast<double*>(im.getRawData())[1], 3.0);
  cpu_conjugate_templates_impl(&z, &conj);
  auto* cd = static_cast<c128*>(conj.getRawData());
  // The sign bit is read because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(cd[0].imag));  // (1, 0) becomes (1, -0)
  EXPECT_EQ(cd[1].imag, -3.0);
  Tensor r({2}, 7), rc({2}, 7);
  static_cast<double*>(r.getRawData())[1] = 4.5;
  // For a real dtype the conjugate is a plain copy.
  cpu_conjugate_templates_impl(&r, &rc);
  EXPECT_EQ(static_cast<double*>(rc.getRawData())[1], 4.5);
}

}  // namespace
