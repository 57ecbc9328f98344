#pragma once
// The per-element formulas of the comparisons and logical operations of two
// operands, shared by the host loops and the GPU kernels, and the dtype both
// operands are read in. Each result is one bool.
#include <cstdint>

#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor_promotion.h"
#include "utils/host_device.h"

namespace kelto {
namespace element {

enum class CompareOp {
  kGreater,
  kGreaterEqual,
  kLess,
  kLessEqual,
  kEqual,
  kNotEqual,
  kLogicalAnd,
  kLogicalOr,
  kLogicalXor,
};

KELTO_HOST_DEVICE constexpr bool is_logical(CompareOp op) {
  return op == CompareOp::kLogicalAnd || op == CompareOp::kLogicalOr || op == CompareOp::kLogicalXor;
}

// The orderings compare real values only.
KELTO_HOST_DEVICE constexpr bool is_ordering(CompareOp op) {
  return op == CompareOp::kGreater || op == CompareOp::kGreaterEqual || op == CompareOp::kLess ||
         op == CompareOp::kLessEqual;
}

// Comparisons read both operands in their promoted dtype; logical operations
// read operands of one dtype as they are and any other pair as bool.
KELTO_HOST_DEVICE constexpr int64_t compare_operand_dtype(CompareOp op, int64_t a, int64_t b) {
  if (is_logical(op)) return a == b ? a : int64_t(kBool);
  return tensorT::promoteTypes(a, b);
}

// Non-zero: either part of a complex value; NaN counts as true.
template <typename T>
KELTO_HOST_DEVICE inline bool truth_element(T x) {
  if constexpr (is_complex_scalar<T>::value) {
    return x.real != 0 || x.imag != 0;
  } else {
    return x != 0;
  }
}

// Complex values are ordered by their real parts alone; equality needs both.
template <CompareOp kOp, typename T>
KELTO_HOST_DEVICE inline bool compare_element(T a, T b) {
  if constexpr (kOp == CompareOp::kLogicalAnd) {
    return truth_element(a) && truth_element(b);
  } else if constexpr (kOp == CompareOp::kLogicalOr) {
    return truth_element(a) || truth_element(b);
  } else if constexpr (kOp == CompareOp::kLogicalXor) {
    return truth_element(a) != truth_element(b);
  } else if constexpr (is_complex_scalar<T>::value && kOp != CompareOp::kEqual && kOp != CompareOp::kNotEqual) {
    return compare_element<kOp>(a.real, b.real);
  } else if constexpr (kOp == CompareOp::kGreater) {
    return a > b;
  } else if constexpr (kOp == CompareOp::kGreaterEqual) {
    return a >= b;
  } else if constexpr (kOp == CompareOp::kLess) {
    return a < b;
  } else if constexpr (kOp == CompareOp::kLessEqual) {
    return a <= b;
  } else if constexpr (kOp == CompareOp::kEqual) {
    return a == b;
  } else {
    return a != b;
  }
}

// f(tag) with tag::value the operation as a compile-time constant.
template <CompareOp kOp>
struct CompareTag {
  static constexpr CompareOp value = kOp;
};

template <typename F>
inline void dispatch_compare(CompareOp op, F&& f) {
  switch (op) {
    case CompareOp::kGreater: return f(CompareTag<CompareOp::kGreater>{});
    case CompareOp::kGreaterEqual: return f(CompareTag<CompareOp::kGreaterEqual>{});
    case CompareOp::kLess: return f(CompareTag<CompareOp::kLess>{});
    case CompareOp::kLessEqual: return f(CompareTag<CompareOp::kLessEqual>{});
    case CompareOp::kEqual: return f(CompareTag<CompareOp::kEqual>{});
    case CompareOp::kNotEqual: return f(CompareTag<CompareOp::kNotEqual>{});
    case CompareOp::kLogicalAnd: return f(CompareTag<CompareOp::kLogicalAnd>{});
    case CompareOp::kLogicalOr: return f(CompareTag<CompareOp::kLogicalOr>{});
    case CompareOp::kLogicalXor: return f(CompareTag<CompareOp::kLogicalXor>{});
  }
}

}  // namespace element
}  // namespace kelto
