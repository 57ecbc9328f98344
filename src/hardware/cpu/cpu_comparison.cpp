/*
 * Runs elementwise tests and choices on host tensors. A comparison or logical operation brings
 * both operands to one dtype, then turns the operation and the element type into template
 * arguments before the loop starts. Classification and the truth reductions read a single tensor
 * in its own dtype, while masked fill and where pick between values by a mask byte. Tensor results
 * go into tensors the caller supplies; the only tensors created here are converted operands, freed
 * when the call ends.
 */
#include "hardware/cpu/cpu_comparison.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "hardware/cpu/cpu_two_operand_loops.h"
#include "hardware/cpu/cpu_elementwise_frame.h"
#include "tensor/tensor.h"

using namespace kelto;
using namespace kelto::cpu;
using namespace kelto::element;

namespace {

// ---- comparisons and logical operations

// Bool elements are read as their stored bytes, so any non-zero byte is true
// (the GPU reads them the same way).
template <typename T>
using stored_t = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;

// The operand in `dtype`: itself, or a converted copy held by `keep`.
Tensor* operand_in(Tensor* t, int64_t dtype, std::unique_ptr<Tensor>& keep) {
  // With a matching dtype `keep` stays empty and no copy is made. Otherwise `keep` owns the
  // returned tensor, which is valid only as long as it is.
  if (t->dtype == dtype) return t;
  keep.reset(t->astype(dtype));
  return keep.get();
}

// f(op tag, element type tag, a, b) with both operands in the operation's
// operand dtype (the right one is converted first).
template <typename F>
void with_operands(CompareOp op, Tensor* a, Tensor* b, F&& f) {
  const int64_t dtype = compare_operand_dtype(op, a->dtype, b->dtype);
  // Both holders sit outside the dispatch because f reads raw pointers into the converted copies,
  // which must outlive it.
  std::unique_ptr<Tensor> b_keep, a_keep;
  Tensor* B = operand_in(b, dtype, b_keep);
  Tensor* A = operand_in(a, dtype, a_keep);
  dispatch_compare(op, [&](auto op_tag) {
    dispatch_or_refuse(dtype, [&](auto tag) {
      using T = stored_t<typename decltype(tag)::type>;
      f(op_tag, type_tag<T>{}, data_of<T>(A), data_of<T>(B));
    });
  });
}

// ---- truth of elements

// Zero in the truth reductions: the element (complex: its real part only)
// compared with 0.0 as a double.
template <typename T>
bool reduction_zero(T x) {
  // NaN differs from 0.0 and so counts as non-zero, while the complex value 0+3i counts as zero.
  return static_cast<double>(real_part(x)) == 0.0;
}

// ---- classification

// Real values are widened to double; each complex part is tested against the
// largest finite value of its own type.
template <typename P>
bool part_finite(P x) {
  // NaN fails every ordered comparison, so both this test and part_infinite give false for it.
  // Writing either one as the negation of the other would put NaN in a class.
  return std::fabs(x) <= std::numeric_limits<P>::max();
}

template <typename P>
bool part_infinite(P x) {
  return std::fabs(x) > std::numeric_limits<P>::max();
}

template <typename T>
bool finite_value(T x) {
  if constexpr (is_complex_scalar<T>::value) {
    return part_finite(x.real) && part_finite(x.imag);
  } else {
    return part_finite(static_cast<double>(x));
  }
}

template <typename T>
bool infinite_value(T x) {
  if constexpr (is_complex_scalar<T>::value) {
    // One infinite part is enough: (inf, NaN) is infinite here and also NaN by nan_value.
    return part_infinite(x.real) || part_infinite(x.imag);
  } else {
    return part_infinite(static_cast<double>(x));
  }
}

template <typename T>
bool nan_value(T x) {
  if constexpr (is_complex_scalar<T>::value) {
    return x.real != x.real || x.imag != x.imag;
  } else {
    // Only NaN differs from itself, so integers give false. Build options that assume there are no
    // NaNs, such as -ffast-math, would let this test be folded away.
    const double v = static_cast<double>(x);
    return v != v;
  }
}

template <typename Test>
void classify(Tensor* x, Tensor* out, const Test& test) {
  dispatch_dtype(x->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(x);
    bool* o = data_of<bool>(out);
    serial_elements(x->Size(), [&](int64_t i) { o[i] = test(in[i]); });
  });
}

template <typename Test>
void classify_real(Tensor* x, Tensor* out, const Test& test) {
  dispatch_real_dtype(x->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(x);
    bool* o = data_of<bool>(out);
    serial_elements(x->Size(), [&](int64_t i) { o[i] = test(static_cast<double>(in[i])); });
  });
}

// Elements move at their width, bit for bit.
struct bytes16 {
  uint64_t lo, hi;
};

template <typename F>
bool dispatch_width(int64_t dtype, F&& f) {
  // Dtypes of equal width share a loop: int32 and float32 both move as uint32_t. A size without a
  // case returns false and f is not called.
  switch (dtype_size(dtype)) {
    case 1: f(type_tag<uint8_t>{}); return true;
    case 2: f(type_tag<uint16_t>{}); return true;
    case 4: f(type_tag<uint32_t>{}); return true;
    case 8: f(type_tag<uint64_t>{}); return true;
    case 16: f(type_tag<bytes16>{}); return true;
    default: return false;
  }
}

}  // namespace

void cpu_compare_templates(CompareOp op, Tensor* a, Tensor* b, Tensor* out) {
  with_operands(op, a, b, [&](auto op_tag, auto tag, const auto* x, const auto* y) {
    using T = typename decltype(tag)::type;
    dense_elements(x, y, data_of<bool>(out), a->Size(),
                   [](T p, T q) { return compare_element<decltype(op_tag)::value>(p, q); });
  });
}

void cpu_broadcast_compare_templates(CompareOp op, const BroadcastGeometry& g, Tensor* a, Tensor* b, Tensor* out) {
  with_operands(op, a, b, [&](auto op_tag, auto tag, const auto* x, const auto* y) {
    using T = typename decltype(tag)::type;
    // The count comes from out, because either operand may hold fewer elements than the result.
    // The length in cpu_compare_templates comes from `a` instead, so there b and out need at least
    // as many elements.
    broadcast_elements(g, out->Size(), x, y, data_of<bool>(out),
                       [](T p, T q) { return compare_element<decltype(op_tag)::value>(p, q); });
  });
}

void cpu_greater_dtypes(Tensor* a, Tensor* b, Tensor* out) { cpu_compare_templates(CompareOp::kGreater, a, b, out); }
void cpu_greater_equal_dtypes(Tensor* a, Tensor* b, Tensor* out) {
  cpu_compare_templates(CompareOp::kGreaterEqual, a, b, out);
}
void cpu_less_dtypes(Tensor* a, Tensor* b, Tensor* out) { cpu_compare_templates(CompareOp::kLess, a, b, out); }
void cpu_less_equal_dtypes(Tensor* a, Tensor* b, Tensor* out) { cpu_compare_templates(CompareOp::kLessEqual, a, b, out); }
void cpu_equal_dtypes(Tensor* a, Tensor* b, Tensor* out) { cpu_compare_templates(CompareOp::kEqual, a, b, out); }
void cpu_not_equal_dtypes(Tensor* a, Tensor* b, Tensor* out) { cpu_compare_templates(CompareOp::kNotEqual, a, b, out); }

bool cpu_all_templates(Tensor* x) {
  // The starting value is the answer for an empty tensor: true here, false in cpu_any_dtype.
  bool flag = true;
  dispatch_dtype(x->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(x);
    parallel_elements(x->Size(), [&](int64_t i) {
      // Several threads may find a zero at once, so the write is serialized. The flag only goes
      // from true to false, hence the order of the writes does not matter.
      if (reduction_zero(in[i])) {
#pragma omp critical
        flag = false;
      }
    });
  });
  return flag;
}

bool cpu_any_dtype(Tensor* x) {
  bool flag = false;
  dispatch_dtype(x->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(x);
    parallel_elements(x->Size(), [&](int64_t i) {
      if (!reduction_zero(in[i])) {
#pragma omp critical
        flag = true;
      }
    });
  });
  return flag;
}

void cpu_isfinite_dtypes(Tensor* x, Tensor* out) {
  classify(x, out, [](auto v) { return finite_value(v); });
}
void cpu_isinf_dtypes(Tensor* x, Tensor* out) {
  classify(x, out, [](auto v) { return infinite_value(v); });
}
void cpu_isnan_dtypes(Tensor* x, Tensor* out) {
  classify(x, out, [](auto v) { return nan_value(v); });
}
void cpu_isneginf_dtypes(Tensor* x, Tensor* out) {
  // The magnitude test holds for the two infinities and fails for NaN; the sign then tells the
  // infinities apart.
  classify_real(x, out, [](double v) { return std::fabs(v) > DBL_MAX && v < 0; });
}
void cpu_isposinf_dtypes(Tensor* x, Tensor* out) {
  classify_real(x, out, [](double v) { return std::fabs(v) > DBL_MAX && v > 0; });
}

void cpu_logical_and_templates(Tensor* a, Tensor* b, Tensor* out) {
  cpu_compare_templates(CompareOp::kLogicalAnd, a, b, out);
}
void cpu_logical_or_dtypes(Tensor* a, Tensor* b, Tensor* out) { cpu_compare_templates(CompareOp::kLogicalOr, a, b, out); }
void cpu_logical_xor_dtypes(Tensor* a, Tensor* b, Tensor* out) {
  cpu_compare_templates(CompareOp::kLogicalXor, a, b, out);
}

void cpu_logical_not_dtypes(Tensor* x, Tensor* out) {
  bool* o = data_of<bool>(out);
  // Loading a byte such as 2 through a C++ bool is undefined, so bool input is read as bytes; a 2
  // counts as true and gives 0.
  if (x->dtype == kBool) {
    const uint8_t* in = data_of<uint8_t>(x);
    serial_elements(x->Size(), [&](int64_t i) { o[i] = in[i] == 0; });
    return;
  }
  dispatch_dtype(x->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* in = data_of<T>(x);
    serial_elements(x->Size(), [&](int64_t i) { o[i] = !truth_element(in[i]); });
  });
}

template <typename V>
void cpu_masked_fill_templates(Tensor* in, Tensor* mask, V value, Tensor* out) {
  dispatch_dtype(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T fill = convert_element<T>(value);
    const T* src = data_of<T>(in);
    const uint8_t* m = data_of<uint8_t>(mask);
    T* dst = data_of<T>(out);
    // Each step reads only its own index, so out may be the same tensor as in. It must have in's
    // dtype, since it is written through T.
    parallel_elements(in->Size(), [&](int64_t i) { dst[i] = m[i] != 0 ? fill : src[i]; });
  });
}

// The template body is in this source file, so callers elsewhere can link only against the value
// types listed here.
template void cpu_masked_fill_templates<bool>(Tensor*, Tensor*, bool, Tensor*);
template void cpu_masked_fill_templates<int64_t>(Tensor*, Tensor*, int64_t, Tensor*);
template void cpu_masked_fill_templates<float>(Tensor*, Tensor*, float, Tensor*);
template void cpu_masked_fill_templates<complex_scalar::complex<float>>(Tensor*, Tensor*,
                                                                         complex_scalar::complex<float>, Tensor*);
template void cpu_masked_fill_templates<complex_scalar::complex<double>>(Tensor*, Tensor*,
                                                                          complex_scalar::complex<double>, Tensor*);

void cpu_masked_fill_grad_templates(Tensor* grad_out, Tensor* mask, Tensor* grad_in) {
  dispatch_dtype_or_throw(grad_out->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(grad_out);
    const uint8_t* m = data_of<uint8_t>(mask);
    T* dst = data_of<T>(grad_in);
    // A masked output element held the fill value and did not depend on the input, so its gradient
    // is zero.
    parallel_elements(grad_out->Size(), [&](int64_t i) { dst[i] = m[i] != 0 ? T() : g[i]; });
  });
}

// Operands of one shape are one axis of stride 1 each.
void cpu_where_templates(Tensor* cond, Tensor* x, Tensor* y, Tensor* out) {
  BroadcastGeometry dense;
  dense.axes = 1;
  dense.extent[0] = x->Size();
  dense.a_stride[0] = dense.b_stride[0] = dense.c_stride[0] = 1;
  cpu_broadcast_where_templates(dense, cond, x, y, out);
}

void cpu_broadcast_where_templates(const kelto::element::BroadcastGeometry& g, Tensor* cond, Tensor* x, Tensor* y,
                                   Tensor* out) {
  // The width comes from x alone, so y and out must have elements of the same width.
  dispatch_width(x->dtype, [&](auto tag) {
    using W = typename decltype(tag)::type;
    const uint8_t* c = data_of<uint8_t>(cond);
    const W* xs = data_of<W>(x);
    const W* ys = data_of<W>(y);
    W* o = data_of<W>(out);
    const int64_t count = out->Size();
    if (count <= 0) return;
    // Without axes there is a single element, and the inner index below would be -1.
    if (g.axes == 0) {
      o[0] = c[0] != 0 ? xs[0] : ys[0];
      return;
    }
    const int inner = g.axes - 1;
    const int64_t width = g.extent[inner];
    // A stride of 0 repeats one operand element along the row. With width 3, sc 0 and sx = sy = 1,
    // row 1 at oc 1, ox 3 and oy 3 tests c[1] three times and fills o[3] to o[5] from x or y at 3
    // to 5.
    const int64_t sc = g.a_stride[inner], sx = g.b_stride[inner], sy = g.c_stride[inner];
    broadcast_rows(g, count, [&](int64_t r, int64_t oc, int64_t ox, int64_t oy) {
      const uint8_t* cr = c + oc;
      const W* xr = xs + ox;
      const W* yr = ys + oy;
      W* orow = o + r * width;
      // The general loop would give the same result; unit strides make the rows contiguous, which
      // suits vector instructions.
      if (sc == 1 && sx == 1 && sy == 1) {
#pragma omp simd
        for (int64_t j = 0; j < width; ++j) orow[j] = cr[j] != 0 ? xr[j] : yr[j];
      } else {
        for (int64_t j = 0; j < width; ++j) orow[j] = cr[j * sc] != 0 ? xr[j * sx] : yr[j * sy];
      }
    });
  });
}
