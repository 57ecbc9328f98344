// GPU elementwise math and the Kronecker product: every operation over the
// element types it supports, compared byte for byte with the host, plus the
// numeric cases the GPU must produce and its device selection and refusals.
#if !defined(KELTO_GPU_OFF)
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "support/arith_test_support.h"
#include "gpu_differential.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_kron.h"
#include "hardware/gpu/gpu_math.h"
#include "tensor/tensor_utils_linalg.h"
#include "tensor/tensor_utils_math.h"

namespace {

using gpu_differential::C128;
using gpu_differential::C64;
using gpu_differential::DifferentialRow;
using gpu_differential::same_device_tensor;

// Codes 0 to 7 leave out the two complex types, 8 and 9. The list is for operations that refuse
// complex input, such as floor and clamp, and for the rows with NaN factors.
const std::vector<int64_t> kRealDtypes = {0, 1, 2, 3, 4, 5, 6, 7};

// A tensor on t's device of the given shape, holding t's elements from
// `offset` on (cyclically), so two operands of one row differ element-wise.
Tensor* cyclic_copy(Tensor* t, int64_t offset, std::vector<int64_t> shape) {
  // The bytes are copied in host memory whatever device t is on, and the result is moved at the
  // end. The unique_ptr frees the temporary copy; the returned tensor belongs to the caller.
  std::unique_ptr<Tensor> host(t->isGPU() ? t->CPU() : t->clone());
  int64_t count = 1;
  for (int64_t e : shape) count *= e;
  auto* result = new Tensor(shape, Tensor::option_code(t->dtype, 0));
  const size_t size = kelto::dtype_size(t->dtype);
  const auto* from = static_cast<const unsigned char*>(host->getRawData());
  auto* to = static_cast<unsigned char*>(result->getRawData());
  // The index wraps at numel, so the requested shape may hold more elements than t. With 1100
  // elements and offset 7, element 0 comes from 7 and element 1099 from 1106 % 1100 = 6. t must
  // not be empty, as the modulus is its element count.
  for (int64_t i = 0; i < count; ++i) std::memcpy(to + i * size, from + ((i + offset) % t->numel) * size, size);
  if (t->isGPU()) result->toGPU(t->device);
  return result;
}

// A second operand with the shape, type and device of t. Offset 0 gives an equal copy, which
// binary_row uses to produce ties.
Tensor* partner(Tensor* t, int64_t offset = 7) { return cyclic_copy(t, offset, t->shape); }

template <typename Host, typename Gpu>
void on_device(Tensor* lead, Host host, Gpu gpu) {
  // The lead tensor alone decides the side, so the other operands must already be on its device.
  // This lets one row function serve for both the host result and the GPU result that are
  // compared.
  lead->isCPU() ? host() : gpu();
}

DifferentialRow unary_row(const std::string& name, void (*host)(Tensor*, Tensor*), void (*gpu)(Tensor*, Tensor*),
                          std::vector<int64_t> dtypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
  return {name,
          [host, gpu](Tensor* t) {
            // The clone gives the output the shape, type and device of the input. It also gives it
            // defined contents, so a kernel that skips a type leaves the input's values and the
            // comparison still has a meaning.
            Tensor* out = t->clone();
            on_device(t, [&] { host(t, out); }, [&] { gpu(t, out); });
            return out;
          },
          dtypes};
}

// In place, as the tensor methods call them.
DifferentialRow in_place_row(const std::string& name, void (*host)(Tensor*, Tensor*), void (*gpu)(Tensor*, Tensor*)) {
  return {name + "_in_place", [host, gpu](Tensor* t) {
            // The clone is both input and output, which keeps t unchanged. A kernel must therefore
            // read an element before it overwrites it.
            Tensor* out = t->clone();
            on_device(t, [&] { host(out, out); }, [&] { gpu(out, out); });
            return out;
          }};
}

DifferentialRow pow_row(const std::string& name, float exponent) {
  // The exponent is given a name in words because a test name may hold only letters, digits and
  // underscores, and -1 or 0.5 would break that.
  return {"pow_" + name, [exponent](Tensor* t) {
            Tensor* out = t->clone();
            on_device(t, [&] { cpu_pow_templates(t, out, exponent); }, [&] { gpu_pow_templates(t, out, exponent); });
            return out;
          }};
}

DifferentialRow abs_row() {
  return {"abs", [](Tensor* t) {
            // The absolute value of a complex element is real, so code 8 becomes 6 (float32) and 9
            // becomes 7 (float64). The real types keep their own code.
            const int64_t out_dtype = t->dtype >= kelto::kComplex64 ? t->dtype - 2 : t->dtype;
            Tensor* out = same_device_tensor(t, out_dtype);
            on_device(t, [&] { cpu_abs_templates(t, out); }, [&] { gpu_abs_templates(t, out); });
            return out;
          }};
}

// The output starts as a third operand, so accumulation has something to add.
DifferentialRow scaled_sum_row(const std::string& name, float alpha, float beta, int accumulate,
                               std::vector<int64_t> dtypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
  return {name,
          [=](Tensor* t) {
            std::unique_ptr<Tensor> b(partner(t));
            // Offsets 0, 7 and 13 put three different source elements at each position, so mixing
            // up two operands shows in the result. With accumulate at 0 the old contents of out
            // must disappear.
            Tensor* out = partner(t, 13);
            on_device(t, [&] { cpu_tensor_add_templates(alpha, t, beta, b.get(), out, accumulate); },
                      [&] { gpu_add_tensor_templates(alpha, t, beta, b.get(), out, accumulate); });
            return out;
          },
          dtypes};
}

// Subtraction through the dispatcher: the host subtracts, the GPU adds with
// beta negated. General factors on bool and complex elements differ between
// the two (truth values of the factors; products with the zero imaginary
// part), so those rows cover the other eight types.
DifferentialRow subtraction_row(const std::string& name, float alpha, float beta, int accumulate,
                                std::vector<int64_t> dtypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
  return {"sub_" + name,
          [=](Tensor* t) {
            std::unique_ptr<Tensor> b(partner(t));
            Tensor* out = partner(t, 13);
            // No on_device call is needed here: kelto::sub chooses the kernel itself, and this
            // choice is part of what the row tests.
            kelto::sub(alpha, t, beta, b.get(), out, accumulate);
            return out;
          },
          dtypes};
}

using TernaryKernel = void (*)(Tensor*, Tensor*, Tensor*, int);

DifferentialRow product_row(const std::string& name, TernaryKernel host, TernaryKernel gpu, int accumulate) {
  // Serves both multiplication and division, whose kernels share one signature. As in the sums,
  // the output starts with offset 13, so accumulate 1 adds to known values.
  return {name, [=](Tensor* t) {
            std::unique_ptr<Tensor> b(partner(t));
            Tensor* out = partner(t, 13);
            on_device(t, [&] { host(t, b.get(), out, accumulate); }, [&] { gpu(t, b.get(), out, accumulate); });
            return out;
          }};
}

using BinaryKernel = void (*)(Tensor*, Tensor*, Tensor*);

// B is a rotated copy of the input; with the input itself as B too (ties).
DifferentialRow binary_row(const std::string& name, BinaryKernel host, BinaryKernel gpu,
                           std::vector<int64_t> dtypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, int64_t offset = 7) {
  // The offset is part of the name, which keeps the two maximum rows, with offsets 7 and 0, apart.
  return {name + "_offset" + std::to_string(offset),
          [=](Tensor* t) {
            std::unique_ptr<Tensor> b(partner(t, offset));
            Tensor* out = t->clone();
            on_device(t, [&] { host(t, b.get(), out); }, [&] { gpu(t, b.get(), out); });
            return out;
          },
          dtypes};
}

// Makes a test name from two floats. For -3.7 and 300.5, std::to_string gives -3.700000 and
// 300.500000, and the result is _3_700000_300_500000: the sign and the points become underscores.
std::string bounds_name(float min, float max) {
  std::string s = std::to_string(min) + "_" + std::to_string(max);
  for (char& c : s) {
    // The cast is needed because std::isalnum is undefined for negative values other than EOF, and
    // a plain char may be negative.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s;
}

DifferentialRow clamp_row(float min, float max) {
  // Only the real types are listed, because the GPU clamp throws on a complex tensor and the row
  // would end in an error.
  return {"clamp_" + bounds_name(min, max),
          [=](Tensor* t) {
            Tensor* out = t->clone();
            on_device(t, [&] { cpu_clamp_templates(t, out, min, max); },
                      [&] { gpu_clamp_templates(t, out, min, max); });
            return out;
          },
          kRealDtypes};
}

// A complex gradient writes nothing on either device: the output keeps the
// clone's values.
DifferentialRow clamp_grad_row(float min, float max) {
  return {"clamp_grad_" + bounds_name(min, max), [=](Tensor* t) {
            // Here t is the upstream gradient and the partner is the clamped input that decides
            // where the gradient passes. gradient_row has it the other way round.
            std::unique_ptr<Tensor> clamped(partner(t));
            Tensor* out = t->clone();
            on_device(t, [&] { cpu_clamp_grad_templates(t, clamped.get(), out, min, max); },
                      [&] { gpu_clamp_grad_templates(t, clamped.get(), out, min, max); });
            return out;
          }};
}

DifferentialRow gradient_row(const std::string& name, BinaryKernel host, BinaryKernel gpu) {
  return {name, [=](Tensor* t) {
            // The partner is the upstream gradient and t the point where the derivative is taken,
            // so the special values of the input reach the formula itself.
            std::unique_ptr<Tensor> g(partner(t));
            Tensor* out = t->clone();
            on_device(t, [&] { host(g.get(), t, out); }, [&] { gpu(g.get(), t, out); });
            return out;
          }};
}

DifferentialRow inv_row(float c) {
  // The name helper expects two bounds, so the constant is passed twice and appears twice in the
  // row's name.
  return {"inv_" + bounds_name(c, c), [c](Tensor* t) {
            Tensor* out = t->clone();
            on_device(t, [&] { cpu_inv_templates(t, out, c); }, [&] { gpu_inv_templates(t, out, c); });
            return out;
          }};
}

template <typename S>
void add_scalar_rows(std::vector<DifferentialRow>& rows, const std::string& name, S s,
                     std::vector<int64_t> dtypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
  // The type S chooses the template instance, so each call adds four rows for one scalar type
  // against the listed element types. The calls go through the kelto dispatchers, which pick the
  // host or the GPU from the tensor.
  rows.push_back({"add_scalar_" + name,
                  [s](Tensor* t) {
                    Tensor* out = t->clone();
                    kelto::add<S>(t, out, s);
                    return out;
                  },
                  dtypes});
  rows.push_back({"sub_scalar_" + name,
                  [s](Tensor* t) {
                    Tensor* out = t->clone();
                    kelto::sub<S>(t, out, s);
                    return out;
                  },
                  dtypes});
  rows.push_back({"mult_scalar_" + name,
                  [s](Tensor* t) {
                    Tensor* out = t->clone();
                    kelto::mult<S>(t, out, s);
                    return out;
                  },
                  dtypes});
  // In place, as the in-place methods call it.
  rows.push_back({"div_scalar_" + name,
                  [s](Tensor* t) {
                    Tensor* out = t->clone();
                    kelto::div<S>(out, out, s);
                    return out;
                  },
                  dtypes});
}

// Kronecker products through the dispatcher: a long first factor (the
// counted range kernel) and two small matrices (the one-block kernel).
std::vector<DifferentialRow> kron_rows() {
  // With 1100 input elements the first product has 3300. The second is 2 x 5 by 5 x 2, a 10 x 10
  // result of 100 elements. In the third the shape {4} is padded to {1, 1, 4}, so with {3, 2, 5}
  // the result is {3, 2, 20}. The offsets give the two factors of a row different elements.
  return {{"kron_long_by_three",
           [](Tensor* t) {
             std::unique_ptr<Tensor> b(cyclic_copy(t, 5, {3}));
             return kelto::kron_templates(t, b.get());
           }},
          {"kron_matrices", [](Tensor* t) {
             std::unique_ptr<Tensor> a(cyclic_copy(t, 0, {2, 5}));
             std::unique_ptr<Tensor> b(cyclic_copy(t, 11, {5, 2}));
             return kelto::kron_templates(a.get(), b.get());
           }},
          {"kron_padded_rank", [](Tensor* t) {
             std::unique_ptr<Tensor> a(cyclic_copy(t, 2, {4}));
             std::unique_ptr<Tensor> b(cyclic_copy(t, 9, {3, 2, 5}));
             return kelto::kron_templates(a.get(), b.get());
           }}};
}

// Builds the whole table in order: unary functions, powers and gradients, scaled sums and
// products, comparisons, clamps, scalar operations and Kronecker products. A row without a type
// list takes the default of its helper.
std::vector<DifferentialRow> math_rows() {
  std::vector<DifferentialRow> rows;
  // Floor, ceil and round are limited to the real types because the GPU version of floor throws on
  // complex elements.
  rows.push_back(unary_row("floor", cpu_floor_templates, gpu_floor_templates, kRealDtypes));
  rows.push_back(unary_row("ceil", cpu_ceil_templates, gpu_ceil_templates, kRealDtypes));
  rows.push_back(unary_row("round", cpu_round_templates, gpu_round_templates, kRealDtypes));
  rows.push_back(unary_row("sign", cpu_sign_templates_impl, gpu_sign_templates));
  rows.push_back(unary_row("neg", cpu_neg_templates_impl, gpu_neg_templates));
  rows.push_back(unary_row("square", cpu_square_templates, gpu_square_templates));
  rows.push_back(abs_row());
  rows.push_back(unary_row("exp", cpu_exp_templates_impl, gpu_exp_templates));
  rows.push_back(unary_row("log", cpu_log_templates, gpu_log_templates));
  rows.push_back(unary_row("sqrt", cpu_sqrt_templates, gpu_sqrt_templates));
  rows.push_back(unary_row("sigmoid", cpu_sigmoid_forward_templates, gpu_sigmoid_forward_templates));
  rows.push_back(unary_row("sin", cpu_sin_templates, gpu_sin_templates));
  rows.push_back(unary_row("cos", cpu_cos_templates, gpu_cos_templates));
  rows.push_back(unary_row("tan", cpu_tan_templates, gpu_tan_templates));
  rows.push_back(unary_row("asin", cpu_asin_templates, gpu_asin_templates));
  rows.push_back(unary_row("acos", cpu_acos_templates, gpu_acos_templates));
  rows.push_back(unary_row("atan", cpu_atan_templates, gpu_atan_templates));
  rows.push_back(unary_row("sinh", cpu_sinh_templates, gpu_sinh_templates));
  rows.push_back(unary_row("cosh", cpu_cosh_templates, gpu_cosh_templates));
  rows.push_back(unary_row("tanh", cpu_tanh_templates, gpu_tanh_templates));
  rows.push_back(in_place_row("sin", cpu_sin_templates, gpu_sin_templates));
  rows.push_back(in_place_row("square", cpu_square_templates, gpu_square_templates));
  for (auto [name, p] : {std::make_pair("half", 0.5f), std::make_pair("three", 3.0f), std::make_pair("minus_one", -1.0f),
                         std::make_pair("zero", 0.0f), std::make_pair("two", 2.0f)})
    rows.push_back(pow_row(name, p));
  rows.push_back(inv_row(1.0f));
  rows.push_back(inv_row(-2.5f));
  rows.push_back(gradient_row("asin_grad", cpu_asin_grad_impl, gpu_asin_grad));
  rows.push_back(gradient_row("acos_grad", cpu_acos_grad_impl, gpu_acos_grad));

  rows.push_back(scaled_sum_row("add_plain", 1.0f, 1.0f, 0));
  // Factors other than 1 take the general path, where integer elements use the truncated factors:
  // 2.7 and -1.5 act as 2 and -1 on int32. The next row has 0.1, which truncates to 0.
  rows.push_back(scaled_sum_row("add_general", 2.7f, -1.5f, 0));
  rows.push_back(scaled_sum_row("add_point_one", 0.1f, 0.0f, 0));
  // A NaN factor meeting a NaN element: which NaN's sign survives a complex
  // product is the compiler's choice, so complex rows leave it out.
  rows.push_back(scaled_sum_row("add_nan_factor", std::nanf(""), 2.0f, 0, kRealDtypes));
  rows.push_back(scaled_sum_row("add_accumulate", 1.0f, 1.0f, 1));
  rows.push_back(scaled_sum_row("add_general_accumulate", 2.0f, 3.0f, 1));
  rows.push_back(subtraction_row("plain", 1.0f, 1.0f, 0));
  rows.push_back(subtraction_row("plain_accumulate", 1.0f, 1.0f, 1));
  // Codes 1 to 7 only: bool and the complex types are the ones for which the two devices differ
  // with general factors.
  rows.push_back(subtraction_row("general", 2.7f, -1.5f, 1, {1, 2, 3, 4, 5, 6, 7}));
  rows.push_back(product_row("mult", cpu_tensor_mult_templates, gpu_mult_mult_templates, 0));
  rows.push_back(product_row("mult_accumulate", cpu_tensor_mult_templates, gpu_mult_mult_templates, 1));
  rows.push_back(product_row("div", cpu_tensor_div_templates, gpu_div, 0));
  rows.push_back(product_row("div_accumulate", cpu_tensor_div_templates, gpu_div, 1));
  rows.push_back(binary_row("maximum", cpu_maximum_templates, gpu_maximum_templates));
  rows.push_back(binary_row("minimum", cpu_minimum_templates, gpu_minimum_templates));
  // With offset 0 both operands are equal, so each position is a tie, or a NaN against a NaN where
  // the input has one.
  rows.push_back(binary_row("maximum", cpu_maximum_templates, gpu_maximum_templates, kRealDtypes, 0));
  rows.push_back(binary_row("element_pow", cpu_element_pow_templates, gpu_element_pow_templates));

  // The bounds are chosen for their edges: fractions that an integer type truncates, 300.5 above
  // the 8-bit ranges, -1e10 below int32, a NaN, the float limits, a minimum above the maximum, and
  // two negative bounds for the unsigned and bool types. 16777216 is 2^24, beyond which float32
  // cannot hold each integer.
  for (auto [min, max] : {std::make_pair(-3.7f, 300.5f), std::make_pair(2.7f, 100.0f), std::make_pair(-1e10f, 0.5f),
                          std::make_pair(std::nanf(""), 1.0f), std::make_pair(-FLT_MAX, FLT_MAX),
                          std::make_pair(5.0f, -5.0f), std::make_pair(-2.0f, -1.0f), std::make_pair(0.1f, 16777216.0f)}) {
    rows.push_back(clamp_row(min, max));
    rows.push_back(clamp_grad_row(min, max));
  }

  add_scalar_rows(rows, "bool", true);
  // The integer scalars do not fit some of the element types. 200 is -56 as an int8, and -300 is
  // 212 as a uint8. 65537 is 2^16 + 1, so its low 8 and 16 bits are both 1, and 2^40 + 3 keeps
  // only 3 in its low 32 bits.
  add_scalar_rows(rows, "uint8", uint8_t{200});
  add_scalar_rows(rows, "int8", int8_t{-1});
  add_scalar_rows(rows, "int16", int16_t{-300});
  add_scalar_rows(rows, "int32", int32_t{65537});
  // The zero scalars are there for the division row, where the integer types have no infinity or
  // NaN to return.
  add_scalar_rows(rows, "int32_zero", int32_t{0});
  add_scalar_rows(rows, "int64", (int64_t{1} << 40) + 3);
  add_scalar_rows(rows, "float", -1.5f);
  add_scalar_rows(rows, "double", 0.1);
  add_scalar_rows(rows, "double_nan", std::nan(""), kRealDtypes);  // as the NaN factor above
  add_scalar_rows(rows, "complex64", C64(3.0f, 4.0f));
  add_scalar_rows(rows, "complex128", C128(0.0, 2.0));
  add_scalar_rows(rows, "complex128_zero", C128(0.0, 0.0));

  // The Kronecker rows join the same list and so get the same byte comparison.
  for (auto& row : kron_rows()) rows.push_back(row);
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuMathDifferential, math_rows);

// ---- values the GPU must produce

using arith_test::Value;
using arith_test::Values;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::nan("");

// The values are built on the host and then moved. Device 1000 is the first GPU and 1001 the
// second, which CUDA numbers 0 and 1.
std::unique_ptr<Tensor> gpu_tensor(const Values& values, int64_t dtype, std::vector<int64_t> shape = {},
                                   int64_t device = 1000) {
  std::unique_ptr<Tensor> t = arith_test::make(values, dtype, shape);
  t->toGPU(device);
  return t;
}

// One input, one operation and the values written out by hand. Unlike the differential rows, these
// cases do not depend on the host kernels, so a mistake shared by both devices would still show.
struct GpuCase {
  std::string name;
  int64_t dtype;
  Values a;
  Values b;  // the second operand, when the operation takes one
  // Returns a new tensor that the test takes over and deletes. b is null when the case has no
  // second operand, so a function that uses it must have values in the field b.
  std::function<Tensor*(Tensor* a, Tensor* b)> run;
  Values expected;
};

using Op1 = std::function<void(Tensor* in, Tensor* out)>;

// out = op(a) into a copy of a.
std::function<Tensor*(Tensor*, Tensor*)> unary(Op1 op) {
  // The output takes the type of a. An operation whose result has another type, such as the
  // complex absolute value, needs its own lambda in the table.
  return [op](Tensor* a, Tensor*) {
    Tensor* out = a->clone();
    op(a, out);
    return out;
  };
}

std::function<Tensor*(Tensor*, Tensor*)> binary(std::function<void(Tensor*, Tensor*, Tensor*)> op) {
  return [op](Tensor* a, Tensor* b) {
    // The output is a separate copy, so a and b are not written to, and it starts with the values
    // of a, not with zeros.
    Tensor* out = a->clone();
    op(a, b, out);
    return out;
  };
}

std::function<Tensor*(Tensor*, Tensor*)> scaled_sum(float alpha, float beta) {
  // Accumulation is off, so the copy of a in out must be replaced. A difference is written as the
  // factors 1 and -1.
  return binary([=](Tensor* a, Tensor* b, Tensor* out) { gpu_add_tensor_templates(alpha, a, beta, b, out, 0); });
}

template <typename S>
std::function<Tensor*(Tensor*, Tensor*)> times_scalar(S s) {
  // S is deduced from the argument, so 2.9f and int32_t{2} reach different instances. On int32
  // elements 2.9f acts as 2, and 7 becomes 14. A real scalar on a complex element counts as a
  // complex factor with zero imaginary part: (1, inf) times 2 has the real part 2 - inf * 0, which
  // is NaN.
  return unary([s](Tensor* a, Tensor* out) { gpu_mult_scalar_templates<S>(a, out, s); });
}

template <typename S>
std::function<Tensor*(Tensor*, Tensor*)> over_scalar(S s) {
  // The scalar is truncated before the division for integer elements: 7 over -2.9f is 7 / -2 = -3.
  // Dividing first would give -2.
  return unary([s](Tensor* a, Tensor* out) { gpu_div_scalar_templates<S>(a, out, s); });
}

template <typename S>
std::function<Tensor*(Tensor*, Tensor*)> plus_scalar(S s) {
  // The scalar takes the element type's arithmetic: -1.5f acts as -1 on uint8, so 10 becomes 9 and
  // 0 wraps to 255. The int32 value 65537 adds only 1 to an int16.
  return unary([s](Tensor* a, Tensor* out) { gpu_add_scalar_templates<S>(a, out, s); });
}

std::function<Tensor*(Tensor*, Tensor*)> clamp(float min, float max) {
  // The bounds arrive as float whatever the element type. For int8 a minimum of 2.7 becomes 2, and
  // for float64 a minimum of 0.1f is the widened float32 value and not the double 0.1.
  return unary([=](Tensor* a, Tensor* out) { gpu_clamp_templates(a, out, min, max); });
}

std::function<Tensor*(Tensor*, Tensor*)> pow_by(float p) {
  // Integer elements store the truncated power: the square roots of 3 and 7, about 1.73 and 2.65,
  // become 1 and 2.
  return unary([=](Tensor* a, Tensor* out) { gpu_pow_templates(a, out, p); });
}

std::function<Tensor*(Tensor*, Tensor*)> kron() {
  // The product has its own shape and comes back as a new tensor, so no output is cloned first as
  // in the helpers above.
  return [](Tensor* a, Tensor* b) { return kelto::kron_templates(a, b); };
}

// The logarithm of 2 + sqrt(3), about 1.317, is the inverse hyperbolic cosine of 2. It is the size
// of the imaginary part of the complex asin and acos at 2, and its sign follows the side of the
// branch cut.
const double kAsinh2 = std::log(2.0 + std::sqrt(3.0));

// The narrow integer results come from a wide value whose low bits are kept. e^11 is about 59874,
// and 59874 - 65536 = -5662 as an int16; e^6 is about 403, and 403 - 256 = 147 as a uint8. For
// int8, cosh(10) is about 11013, which leaves 5, and tan(11) is about -225.95, which truncates to
// -225 and wraps to 31.
std::vector<GpuCase> gpu_cases() {
  using namespace kelto;
  // Some expectations rest on rounding. The int32 sigmoid is 0 for 36, since the double result is
  // just below 1 and truncates, and 1 for 37, where it rounds to exactly 1. The int32 clamp
  // compares in float: 16777217 rounds to 16777216, does not exceed the bound and is kept as it
  // was. In int8, 100 + 100 = 200 wraps to -56 and 127 + 1 to -128.
  return {
      {"int8_sum_wraps", kInt8, {100, 127}, {100, 1}, scaled_sum(1, 1), {-56, -128}},
      {"uint8_difference_wraps", kUint8, {250, 0}, {10, 1}, scaled_sum(1, -1), {240, 255}},
      {"bool_difference_is_xor", kBool, {0, 0, 1, 1}, {0, 1, 0, 1}, scaled_sum(1, -1), {0, 1, 1, 0}},
      {"int32_factors_truncate", kInt32, {5, -3}, {4, 10}, scaled_sum(2.7f, -1.5f), {6, -16}},
      {"bool_nan_factor_is_true", kBool, {1, 0}, {0, 0}, scaled_sum(std::nanf(""), 0), {1, 0}},
      {"complex_general_factors_spread_infinity", kComplex128, {Value(kInf, 1)}, {Value(0, 0)}, scaled_sum(2, 3),
       {Value(kInf, kNan)}},
      {"complex_plain_sum_keeps_parts", kComplex128, {Value(kInf, 1)}, {Value(0, 0)}, scaled_sum(1, 1),
       {Value(kInf, 1)}},
      {"float_quotients", kFloat32, {1, -1, 0}, {0, 0, 0}, binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_div(a, b, o, 0); }),
       {kInf, -kInf, kNan}},
      {"int_quotients_truncate", kInt32, {-7, 7, 5}, {2, -2, 0}, binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_div(a, b, o, 0); }),
       {-3, -3, 0}},
      {"int8_minimum_over_minus_one", kInt8, {-128, 100}, {-1, 3},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_div(a, b, o, 0); }), {-128, 33}},
      {"complex_quotient", kComplex64, {Value(1, 0), Value(1, 1)}, {Value(0, 1), Value(0, 0)},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_div(a, b, o, 0); }), {Value(0, -1), Value(kNan, kNan)}},
      {"accumulating_sum_and_product", kFloat32, {2}, {3},
       [](Tensor* a, Tensor* b) {
         // The clone would start with the 2 from a, so it is filled with ones to give the
         // accumulation a start that differs from both operands.
         Tensor* out = a->clone();
         gpu_fill_inplace_ones_impl(out);
         gpu_add_tensor_templates(1, a, 1, b, out, 1);  // 1 + 5
         gpu_mult_mult_templates(a, b, out, 1);         // 6 + 6
         return out;
       },
       {12}},
      // Ties and a NaN in B keep A, as on the host.
      {"float_maximum_keeps_a", kFloat32, {kNan, 1, 0.0}, {1, kNan, -0.0},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_maximum_templates(a, b, o); }), {kNan, 1, 0.0}},
      {"int8_maximum_signed", kInt8, {-56, 3}, {100, -3},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_maximum_templates(a, b, o); }), {100, 3}},
      {"bool_minimum_is_and", kBool, {0, 0, 1, 1}, {0, 1, 0, 1},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_minimum_templates(a, b, o); }), {0, 0, 0, 1}},
      {"int32_powers", kInt32, {2, 0, 2, 0, 1, -1, -1}, {10, 0, -1, -1, -5, -3, -2},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_element_pow_templates(a, b, o); }), {1024, 1, 0, 0, 1, -1, 1}},
      {"int8_powers_wrap", kInt8, {2, 3}, {7, 5},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_element_pow_templates(a, b, o); }), {-128, -13}},
      {"bool_powers", kBool, {0, 1, 0, 1}, {0, 0, 1, 1},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_element_pow_templates(a, b, o); }), {1, 1, 0, 1}},
      {"complex_powers_of_zero", kComplex128, {Value(0, 0), Value(0, 0), Value(3, 0)},
       {Value(0, 0), Value(2, 0), Value(0, 0)},
       binary([](Tensor* a, Tensor* b, Tensor* o) { gpu_element_pow_templates(a, b, o); }),
       {Value(kNan, kNan), Value(0, 0), Value(1, 0)}},
      {"round_ties_to_even", kFloat32, {2.5, -2.5, 0.5, -0.4, 1.5}, {}, unary(gpu_round_templates),
       {2, -2, 0, -0.0, 2}},
      {"floor_and_ceil", kFloat64, {-2.5, -0.5}, {}, unary([](Tensor* a, Tensor* o) {
         // Floor turns -2.5 into -3 and -0.5 into -1. Ceil then runs in place on whole numbers and
         // must not change them.
         gpu_floor_templates(a, o);
         gpu_ceil_templates(o, o);
       }),
       {-3, -1}},
      {"sign_of_edges", kFloat32, {kNan, -0.0, -3, 2}, {}, unary(gpu_sign_templates), {0, 0, -1, 1}},
      {"int8_sign", kInt8, {-5, 0}, {}, unary(gpu_sign_templates), {-1, 0}},
      {"complex_sign", kComplex64, {Value(3, 4), Value(-0.0, 0)}, {}, unary(gpu_sign_templates),
       {Value(0.6, 0.8), Value(0, 0)}},
      {"int_abs_minimum_stays", kInt32, {-2147483648.0, -5}, {}, unary(gpu_abs_templates), {-2147483648.0, 5}},
      {"complex_abs", kComplex128, {Value(3, 4), Value(kInf, kNan)},
       {},
       [](Tensor* a, Tensor*) {
         // The output must be float64, the real type of complex128, so the clone made by unary()
         // would not do. (3, 4) gives 5, and an infinite part wins over a NaN one, as in the C
         // function hypot.
         Tensor* out = same_device_tensor(a, kelto::kFloat64);
         gpu_abs_templates(a, out);
         return out;
       },
       {5, kInf}},
      {"negation", kUint8, {1, 0}, {}, unary(gpu_neg_templates), {255, 0}},
      {"square_wraps", kInt8, {16, -3}, {}, unary(gpu_square_templates), {0, 9}},
      {"complex_square", kComplex64, {Value(1, 1)}, {}, unary(gpu_square_templates), {Value(0, 2)}},
      {"int16_exp_keeps_low_bits", kInt16, {11}, {}, unary(gpu_exp_templates), {-5662}},
      {"uint8_exp", kUint8, {6}, {}, unary(gpu_exp_templates), {147}},
      // An int32 result beyond the range takes the width's minimum.
      {"int32_exp_out_of_range", kInt32, {22}, {}, unary(gpu_exp_templates), {-2147483648.0}},
      {"int_log_of_zero", kInt32, {0, 1}, {}, unary(gpu_log_templates), {-2147483648.0, 0}},
      {"int16_log_of_zero", kInt16, {0}, {}, unary(gpu_log_templates), {0}},
      {"bool_exp_and_log", kBool, {0, 1}, {}, unary([](Tensor* a, Tensor* o) { gpu_log_templates(a, o); }), {1, 0}},
      {"int_sqrt_truncates", kInt32, {10}, {}, unary(gpu_sqrt_templates), {3}},
      {"float_sqrt_edges", kFloat32, {-1, -0.0}, {}, unary(gpu_sqrt_templates), {kNan, -0.0}},
      {"complex_sqrt_branch_cut", kComplex128, {Value(-4, 0), Value(-4, -0.0)}, {}, unary(gpu_sqrt_templates),
       {Value(0, 2), Value(0, -2)}},
      {"int_pow_truncates", kInt32, {3, 7}, {}, pow_by(0.5f), {1, 2}},
      {"float_pow_zero_exponent", kFloat64, {kNan, 0}, {}, pow_by(0), {1, 1}},
      {"sigmoid", kFloat32, {0, -100, 100}, {}, unary(gpu_sigmoid_forward_templates), {0.5, 0, 1}},
      {"int_sigmoid", kInt32, {36, 37, -1}, {}, unary(gpu_sigmoid_forward_templates), {0, 1, 0}},
      {"int_sigmoid_of_the_minimum", kInt32, {-2147483648.0}, {}, unary(gpu_sigmoid_forward_templates), {0}},
      {"int64_sigmoid_of_the_minimum", kInt64, {-9223372036854775808.0}, {}, unary(gpu_sigmoid_forward_templates),
       {0}},
      {"complex_sigmoid", kComplex128, {Value(0, 0), Value(0, 1)}, {}, unary(gpu_sigmoid_forward_templates),
       {Value(0.5, 0), Value(0.5, 0.2731512449)}},
      {"bool_trigonometry", kBool, {0, 1}, {}, unary(gpu_cos_templates), {1, 1}},
      {"bool_acos", kBool, {0, 1}, {}, unary(gpu_acos_templates), {1, 0}},
      {"int_sin_truncates", kInt32, {1, 2, 3}, {}, unary(gpu_sin_templates), {0, 0, 0}},
      {"int8_hyperbolic_low_bits", kInt8, {10}, {}, unary(gpu_cosh_templates), {5}},
      {"int8_tan_low_bits", kInt8, {2, 11}, {}, unary(gpu_tan_templates), {-2, 31}},
      {"uint8_sinh_low_bits", kUint8, {7}, {}, unary(gpu_sinh_templates), {36}},
      {"int16_sinh_low_bits", kInt16, {20}, {}, unary(gpu_sinh_templates), {-31675}},
      {"int64_cosh", kInt64, {30}, {}, unary(gpu_cosh_templates), {5343237290762.0}},
      {"complex_asin_beyond_one", kComplex128, {Value(2, 0), Value(2, -0.0)}, {}, unary(gpu_asin_templates),
       {Value(M_PI / 2, kAsinh2), Value(M_PI / 2, -kAsinh2)}},
      {"complex_acos_beyond_one", kComplex128, {Value(2, 0)}, {}, unary(gpu_acos_templates), {Value(0, -kAsinh2)}},
      {"complex_atan", kComplex128, {Value(0, 0.5)}, {}, unary(gpu_atan_templates), {Value(0, std::atanh(0.5))}},
      {"asin_grad", kFloat64, {1, 1, 1}, {0.5, 1, 2},
       binary([](Tensor* g, Tensor* x, Tensor* o) { gpu_asin_grad(g, x, o); }), {1.1547005384, kInf, kNan}},
      {"int_acos_grad", kInt32, {3}, {0}, binary([](Tensor* g, Tensor* x, Tensor* o) { gpu_acos_grad(g, x, o); }),
       {-3}},
      {"complex_grads_at_zero", kComplex128, {Value(1, 1), Value(1, 1)}, {Value(0, 0), Value(0, 0)},
       [](Tensor* g, Tensor* x) {
         // Both gradients are folded into one result so that a single expected list covers them.
         // The weight 2 keeps them apart: with equal weights the real parts 1 and -1 would cancel,
         // and exchanged gradients would go unseen.
         Tensor* out = g->clone();
         std::unique_ptr<Tensor> acos(g->clone());
         gpu_asin_grad(g, x, out);
         gpu_acos_grad(g, x, acos.get());
         kelto::add(1, out, 2, acos.get(), out, 0);  // (1, -1) + 2 (-1, -1)
         return out;
       },
       {Value(-1, -3), Value(-1, -3)}},
      {"clamp_int8_truncated_bound", kInt8, {-5, 120}, {}, clamp(2.7f, 100), {2, 100}},
      {"clamp_bool", kBool, {0, 1}, {}, clamp(0.5f, 1), {1, 1}},
      {"clamp_int32_compared_in_float", kInt32, {16777217}, {}, clamp(0, 16777216.0f), {16777217}},
      {"clamp_float_extreme_bound", kFloat32, {-kInf, kNan}, {}, clamp(-FLT_MAX, 1), {-FLT_MAX, kNan}},
      {"clamp_float64_bound_is_float32", kFloat64, {0}, {}, clamp(0.1f, 1), {static_cast<double>(0.1f)}},
      {"clamp_grad_passes_within", kFloat32, {1, 2, 3, 4}, {0, 1, 5, kNan},
       binary([](Tensor* g, Tensor* x, Tensor* o) { gpu_clamp_grad_templates(g, x, o, 1, 4); }), {0, 2, 0, 4}},
      {"int_scalar_quotient", kInt32, {7, -7}, {}, over_scalar(int32_t{2}), {3, -3}},
      {"float_scalar_truncates_for_ints", kInt32, {7, -7}, {}, times_scalar(2.9f), {14, -14}},
      {"negative_float_scalar_quotient", kInt32, {7, -7}, {}, over_scalar(-2.9f), {-3, 3}},
      {"float_over_zero_scalar", kFloat32, {1, -1, 0}, {}, over_scalar(0.0f), {kInf, -kInf, kNan}},
      {"int8_scalar_product_wraps", kInt8, {100, -128}, {}, times_scalar(int8_t{3}), {44, -128}},
      {"uint8_scalar_on_int8", kInt8, {1}, {}, times_scalar(uint8_t{200}), {-56}},
      {"int8_scalar_on_uint8", kUint8, {2}, {}, times_scalar(int8_t{-1}), {254}},
      {"bool_times_complex_i", kBool, {0, 1}, {}, times_scalar(C64(0, 1)), {0, 1}},
      {"complex_scalar_on_float", kFloat32, {1}, {}, plus_scalar(C128(3, 4)), {4}},
      {"nan_scalar_on_bool", kBool, {0, 1}, {}, plus_scalar(std::nanf("")), {1, 1}},
      {"float_scalar_on_uint8", kUint8, {10, 0}, {}, plus_scalar(-1.5f), {9, 255}},
      {"int32_scalar_on_int16", kInt16, {5}, {}, plus_scalar(int32_t{65537}), {6}},
      {"real_scalar_on_complex", kComplex64, {Value(1, kInf)}, {}, times_scalar(2.0), {Value(kNan, kInf)}},
      {"kron_complex", kComplex64, {Value(1, 2)}, {Value(3, 4)}, kron(), {Value(-5, 10)}},
      {"kron_int8_wraps", kInt8, {100}, {3}, kron(), {44}},
      {"kron_bool", kBool, {0, 1}, {1, 1}, kron(), {0, 0, 1, 1}},
  };
}

class GpuMathValues : public ::testing::TestWithParam<GpuCase> {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

// The path is the same for each case: build the operands on the first GPU, run the operation, copy
// the result back and compare on the host. The case name goes along so that a failure names its
// row.
TEST_P(GpuMathValues, GpuProducesTheValue) {
  const GpuCase& c = GetParam();
  std::unique_ptr<Tensor> a = gpu_tensor(c.a, c.dtype);
  // An empty list means a unary operation, and run then gets a null second operand.
  std::unique_ptr<Tensor> b = c.b.empty() ? nullptr : gpu_tensor(c.b, c.dtype);
  std::unique_ptr<Tensor> out(c.run(a.get(), b.get()));
  // This stops the test if the result has ended up on the host, since correct values alone would
  // not show that the GPU produced them.
  ASSERT_TRUE(out->isGPU());
  std::unique_ptr<Tensor> host(out->CPU());
  arith_test::expect_values(host.get(), c.expected, c.name);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GpuMathValues, ::testing::ValuesIn(gpu_cases()),
                         [](const ::testing::TestParamInfo<GpuCase>& info) { return info.param.name; });

// A zero imaginary part keeps its sign through the complex exponential.
TEST(GpuMathSignedZero, ComplexExpOfARealValueKeepsTheImaginaryZero) {
  // These tests have no fixture, so the check for two GPUs is the first statement of each body.
  REQUIRE_TWO_GPUS();
  std::unique_ptr<Tensor> a = gpu_tensor({Value(1.5, 0.0), Value(1.5, -0.0)}, kelto::kComplex128);
  std::unique_ptr<Tensor> out(a->clone());
  gpu_exp_templates(a.get(), out.get());
  std::unique_ptr<Tensor> host(out->CPU());
  // The imaginary part is e^1.5 times the sine of +0 or -0, so it is a zero with the sign of the
  // input.
  const auto* z = static_cast<const C128*>(host->getRawData());
  // The comparison treats 0.0 and -0.0 as equal, so the sign needs the signbit checks below.
  EXPECT_EQ(z[0].imag, 0.0);
  EXPECT_FALSE(std::signbit(z[0].imag));
  EXPECT_TRUE(std::signbit(z[1].imag));
}

// ---- device selection and refusals

int current_device() {
  // CUDA numbers its devices from 0, so -1 remains only if the query failed, and it then matches
  // no expected device.
  int device = -1;
  cudaGetDevice(&device);
  return device;
}

// Calling a kernel with a tensor on device 1001 switches the thread to CUDA device 1, and the
// switch stays in force after the call. Code that runs afterwards must select its own device and
// not rely on the earlier one.
TEST(GpuMathDevices, LeadTensorsGpuIsSelectedAndStaysCurrent) {
  REQUIRE_TWO_GPUS();
  std::unique_ptr<Tensor> a = gpu_tensor({1, 2}, kelto::kFloat32, {}, 1001);
  std::unique_ptr<Tensor> out(a->clone());
  // The thread is put back on the first GPU before each call; otherwise the second check would
  // pass on the selection left by the first.
  cudaSetDevice(0);
  gpu_sin_templates(a.get(), out.get());
  EXPECT_EQ(current_device(), 1);
  cudaSetDevice(0);
  // This overwrites the sines in out with 2 * a, so the final values are 2 and 4.
  gpu_mult_scalar_templates<float>(a.get(), out.get(), 2.0f);
  EXPECT_EQ(current_device(), 1);
  std::unique_ptr<Tensor> host(out->CPU());
  arith_test::expect_values(host.get(), {2, 4}, "scaled on the second GPU");
}

// Clamp, the element power and the Kronecker entries run on their output's
// GPU whatever GPU the thread had selected.
TEST(GpuMathDevices, OutputTensorsGpuRunsClampPowerAndKron) {
  // The three operations form a chain whose values can be followed: the clamp turns -2 and 3 into
  // -1 and 1, the power of 2 makes both 1, and the product of {1, 1} with {2, 2} is four times 2.
  REQUIRE_TWO_GPUS();
  std::unique_ptr<Tensor> a = gpu_tensor({-2, 3}, kelto::kFloat32, {}, 1001);
  std::unique_ptr<Tensor> b = gpu_tensor({2, 2}, kelto::kFloat32, {}, 1001);
  std::unique_ptr<Tensor> out(a->clone());
  cudaSetDevice(0);
  gpu_clamp_templates(a.get(), out.get(), -1, 1);
  EXPECT_EQ(current_device(), 1);
  cudaSetDevice(0);
  // The first operand is also the output, so this covers the in-place use of the power as well.
  gpu_element_pow_templates(out.get(), b.get(), out.get());
  EXPECT_EQ(current_device(), 1);
  cudaSetDevice(0);
  std::unique_ptr<Tensor> product(kelto::kron_templates(out.get(), b.get()));
  EXPECT_EQ(current_device(), 1);
  std::unique_ptr<Tensor> host(product->CPU());
  arith_test::expect_values(host.get(), {2, 2, 2, 2}, "clamped, squared, kron");
  // CUDA keeps the last error until it is read, so this check would also catch a failure in a call
  // whose status nobody looked at.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(GpuMathRefusals, UnsupportedTypesRefuseAsOnTheHostAndLeaveTheProcessUsable) {
  REQUIRE_TWO_GPUS();
  std::unique_ptr<Tensor> z = gpu_tensor({Value(1.5, 2)}, kelto::kComplex64);
  std::unique_ptr<Tensor> out(z->clone());
  // A refusal is an exception with this text, thrown before anything is written to out: the last
  // check finds its element unchanged.
  EXPECT_EQ(gpu_test::error_of([&] { gpu_floor_templates(z.get(), out.get()); }), "Invalid data type");
  EXPECT_EQ(gpu_test::error_of([&] { gpu_clamp_templates(z.get(), out.get(), 0, 1); }), "Invalid data type");
  // Maximum and the clamp gradient leave complex outputs untouched.
  gpu_maximum_templates(z.get(), z.get(), out.get());
  // Neither this call nor the maximum before it is wrapped, so an exception from them would fail
  // the test. For complex elements they return without an error.
  gpu_clamp_grad_templates(z.get(), z.get(), out.get(), 0, 1);

  std::unique_ptr<Tensor> t = gpu_tensor({-1, 2}, kelto::kFloat32);
  std::unique_ptr<Tensor> t_out(t->clone());
  // The type codes run from 0 to 9, so 10 matches no case. Only the tag is altered; the data stays
  // float32.
  t->dtype = 10;  // no element type
  EXPECT_EQ(gpu_test::error_of([&] { gpu_abs_templates(t.get(), t_out.get()); }), "Invalid data type");
  // The exponential, the scalar sum and the Kronecker kernel return quietly for the unknown type,
  // whereas the absolute value above throws.
  gpu_exp_templates(t.get(), t_out.get());
  gpu_add_scalar_templates<float>(t.get(), t_out.get(), 1.0f);
  gpu_kron_templates(t.get(), t.get(), t_out.get());
  // The true type must be back before t is used again, as the next call chooses its kernel by it.
  t->dtype = kelto::kFloat32;

  // A normal call after the refusals gives 1 and 2 from -1 and 2, so no state left behind blocks
  // later work. It also overwrites anything the calls above put into t_out.
  gpu_abs_templates(t.get(), t_out.get());
  std::unique_ptr<Tensor> host(t_out->CPU());
  arith_test::expect_values(host.get(), {1, 2}, "after the refusals");
  std::unique_ptr<Tensor> z_back(out->CPU());
  arith_test::expect_values(z_back.get(), {Value(1.5, 2)}, "complex output untouched");
}

// ---- Kronecker gradients

struct KronGradCase {
  std::string name;
  int64_t dtype;
  // The two shapes may differ in rank; the gradient of each factor must still have that factor's
  // own shape.
  std::vector<int64_t> a_shape, b_shape;
};

class GpuKronGradient : public ::testing::TestWithParam<KronGradCase> {
 protected:
  void SetUp() override { REQUIRE_TWO_GPUS(); }
};

// Both gradients from the same factors and upstream gradient on the host and
// on a GPU agree byte for byte. The row sums run through the GPU reduction.
TEST_P(GpuKronGradient, GpuGradientsEqualTheHostGradients) {
  const KronGradCase& c = GetParam();
  auto source = gpu_differential::differential_input(c.dtype);
  // The offsets 3, 17 and 29 start the factors and the upstream gradient at different elements of
  // one source, so the three do not carry the same values.
  std::unique_ptr<Tensor> a(cyclic_copy(source.get(), 3, c.a_shape));
  std::unique_ptr<Tensor> b(cyclic_copy(source.get(), 17, c.b_shape));
  // The product is needed only for its shape: the upstream gradient must match the output of the
  // forward operation.
  std::unique_ptr<Tensor> product(kelto::kron_templates(a.get(), b.get()));
  std::unique_ptr<Tensor> g(cyclic_copy(source.get(), 29, product->shape));
  // The GPU copies are taken from the host tensors, so both sides start from the same bytes.
  // Device 1001 makes the gradients run on the second GPU.
  std::unique_ptr<Tensor> ga(a->GPU(1001)), gb(b->GPU(1001)), gg(g->GPU(1001));
  for (int which : {1, 2}) {
    // Both functions have the same signature and pick the device from their arguments, so one
    // pointer serves for the host call and the GPU call.
    auto grad = which == 1 ? kelto::kron_grad_t1_templates : kelto::kron_grad_t2_templates;
    std::unique_ptr<Tensor> expected(grad(g.get(), a.get(), b.get()));
    std::unique_ptr<Tensor> on_gpu;
    // An exception is caught and turned into text, so a failure reports its message. Without an
    // exception the text is "<no error>".
    const std::string error = gpu_test::error_of([&] { on_gpu.reset(grad(gg.get(), ga.get(), gb.get())); });
    // This has to be an ASSERT: after an exception on_gpu is still null, and the next line reads
    // its shape.
    ASSERT_EQ(error, "<no error>");
    // A factor of shape {2} against one of {3, 4} is padded to {1, 2} for the product, and its
    // gradient must come back as {2}.
    EXPECT_EQ(on_gpu->shape, (which == 1 ? c.a_shape : c.b_shape));
    std::unique_ptr<Tensor> got(on_gpu->CPU());
    // Comparing bytes is stricter than comparing values: it tells 0.0 from -0.0, and it lets equal
    // NaNs match, which == would not.
    EXPECT_EQ(gpu_test::host_bytes(got.get()), gpu_test::host_bytes(expected.get())) << "gradient " << which;
  }
}

std::vector<KronGradCase> kron_grad_cases() {
  std::vector<KronGradCase> cases;
  // Each of the ten type codes gets three shapes, 30 cases in all. The upstream gradient has 6 x
  // 20 = 120 elements for the two matrices and 3 x 8 = 24 for the padded case. The type code in
  // the name keeps the names unique.
  for (int64_t dtype = 0; dtype < 10; ++dtype) {
    cases.push_back({"matrices_dtype" + std::to_string(dtype), dtype, {2, 5}, {3, 4}});
    cases.push_back({"padded_rank_dtype" + std::to_string(dtype), dtype, {2}, {3, 4}});
    // 1100 upstream elements: the counted range kernel.
    cases.push_back({"long_dtype" + std::to_string(dtype), dtype, {550}, {2}});
  }
  return cases;
}

// kron_grad_cases() supplies the parameters, and the name stored in each case, such as
// long_dtype6, identifies the shape and the type in a failure report.
INSTANTIATE_TEST_SUITE_P(Shapes, GpuKronGradient, ::testing::ValuesIn(kron_grad_cases()),
                         [](const ::testing::TestParamInfo<KronGradCase>& info) { return info.param.name; });

}  // namespace
#endif
