// GPU differential rows of element tests, comparisons, logical operations,
// truth reductions, where and masked fill.
#if !defined(KELTO_GPU_OFF)
#include "gpu_core_test_operands.h"
#include "tensor/tensor_utils_comparison.h"

namespace {

using gpu_core_test::bool_result;
using gpu_core_test::pattern_mask;
using gpu_core_test::shifted_operand;
using gpu_differential::C128;
using gpu_differential::C64;
using gpu_differential::DifferentialRow;

// Lists element tests, comparisons, logical operations, reductions and fills as rows for the
// differential harness. Each row pairs a name with a lambda that runs the operation on whichever
// device its input is on. The harness calls that lambda once with a host tensor and once with its
// GPU copy, for each dtype of the row, and compares the results byte by byte. Second operands and
// masks are therefore built inside the lambda from the input's device, with the same values on
// both sides.
const std::vector<int64_t> kRealDtypes = {0, 1, 2, 3, 4, 5, 6, 7};
// For fills with a complex value, which run on complex inputs only.
const std::vector<int64_t> kComplexDtypes = {8, 9};

using Binary = Tensor* (Tensor::*)(Tensor*);

// `other_dtype` < 0 pairs the input with an operand of its own dtype.
DifferentialRow binary_row(const std::string& name, Binary op, int64_t other_dtype, std::vector<int64_t> dtypes) {
  // Gives names such as greater_same and greater_with6, so rows that differ only in the operand's
  // dtype keep distinct test names.
  const std::string suffix = other_dtype < 0 ? "_same" : "_with" + std::to_string(other_dtype);
  return {name + suffix,
          [op, other_dtype](Tensor* t) {
            // The rotation by 7 puts different edge values side by side: element 0 compares 0.0
            // with 300.5 before conversion to the dtypes.
            auto other = shifted_operand(t, other_dtype < 0 ? t->dtype : other_dtype, 7);
            return (t->*op)(other.get());
          },
          std::move(dtypes)};
}

// V is deduced from the argument, so the type of the literal at the call decides which conversion
// is tested. The mask fills elements 0, 4, 8 and so on.
template <typename V>
DifferentialRow masked_fill_row(const std::string& name, V value, std::vector<int64_t> dtypes) {
  return {"masked_fill_" + name,
          [value](Tensor* t) {
            auto mask = pattern_mask(t, 4, 1);
            return kelto::masked_fill_templates(t, mask.get(), value);
          },
          std::move(dtypes)};
}

std::vector<DifferentialRow> comparison_rows() {
  std::vector<DifferentialRow> rows;
  // Rows without a dtype list run on all ten default dtypes, 0 to 9.
  rows.push_back({"isfinite", [](Tensor* t) { return t->isfinite_with_dtypes(); }});
  rows.push_back({"isinf", [](Tensor* t) { return t->isinf_with_dtypes(); }});
  rows.push_back({"isnan", [](Tensor* t) { return t->isnan_with_dtypes(); }});
  rows.push_back({"isposinf", [](Tensor* t) { return t->isposinf_with_dtype(); }, kRealDtypes});
  rows.push_back({"isneginf", [](Tensor* t) { return t->isneginf_with_dtype(); }, kRealDtypes});
  rows.push_back({"logical_not", [](Tensor* t) { return t->logical_not_with_dtypes(); }});

  const std::vector<std::pair<std::string, Binary>> orderings = {{"greater", &Tensor::greater_with_dtypes},
                                                                 {"greater_equal", &Tensor::greater_equal_with_dtypes},
                                                                 {"less", &Tensor::less_with_dtypes},
                                                                 {"less_equal", &Tensor::less_equal_with_types}};
  // Four orderings with five operand choices make 20 rows. Over 8 real dtypes and 2 GPUs that is
  // 320 cases.
  for (const auto& [name, op] : orderings)
    for (int64_t other : {-1, 0, 1, 2, 6})
      rows.push_back(binary_row(name, op, other, kRealDtypes));
  // Equality needs no ordering, so complex inputs are included, and operands 8 and 9 also pair
  // real inputs with complex ones.
  for (const auto& [name, op] :
       std::vector<std::pair<std::string, Binary>>{{"equal", &Tensor::equal_with_types},
                                                   {"not_equal", &Tensor::not_equal_with_types}})
    for (int64_t other : {-1, 2, 6, 8, 9}) rows.push_back(binary_row(name, op, other, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The operand itself: equal everywhere but at NaN.
  rows.push_back({"equal_self", [](Tensor* t) { return t->equal_with_types(t); }});

  for (const auto& [name, op] : std::vector<std::pair<std::string, Binary>>{
           {"logical_and", &Tensor::logical_and_templates},
           {"logical_or", &Tensor::logical_or_with_dtypes},
           {"logical_xor", &Tensor::logical_xor_with_dtypes}})
    for (int64_t other : {-1, 0, 6, 8}) rows.push_back(binary_row(name, op, other, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // The reductions return a plain bool, but the harness compares tensors and requires the GPU
  // result to be on a GPU, so the answer is wrapped in a one-element tensor.
  rows.push_back({"all", [](Tensor* t) { return bool_result(t, t->all_dtypes()); }});
  rows.push_back({"any", [](Tensor* t) { return bool_result(t, t->any_dtypes()); }});
  // Only the masked elements count: every third element of the input.
  rows.push_back({"all_of_masked_fill", [](Tensor* t) {
                    // Elements with i % 3 of 0 or 1 are filled with one, which leaves 2, 5, 8 and
                    // so on to decide the result.
                    auto mask = pattern_mask(t, 3, 2);
                    std::unique_ptr<Tensor> filled(kelto::masked_fill_templates(t, mask.get(), int64_t{1}));
                    return bool_result(t, filled->all_dtypes());
                  }});

  rows.push_back({"where", [](Tensor* t) {
                    auto cond = pattern_mask(t, 3, 1);
                    auto other = shifted_operand(t, t->dtype, 11);
                    return kelto::where_templates(cond.get(), t, other.get());
                  }});
  // The other branch is float64 whatever the input dtype is, so the two sides must be brought to a
  // common type.
  rows.push_back({"where_promoting", [](Tensor* t) {
                    auto cond = pattern_mask(t, 5, 2);
                    auto other = shifted_operand(t, kelto::kFloat64, 3);
                    return kelto::where_templates(cond.get(), t, other.get());
                  }});

  rows.push_back(masked_fill_row("bool", true, {0}));
  rows.push_back(masked_fill_row("int64", int64_t{-5}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // 16777217 is 2^24 + 1, which float32 cannot hold exactly, so the fill also tests rounding.
  rows.push_back(masked_fill_row("int64_wide", int64_t{16777217}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // 300.7 has a fraction and exceeds the uint8 maximum of 255, so integer inputs test truncation
  // and range handling.
  rows.push_back(masked_fill_row("float", 300.7f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  rows.push_back(masked_fill_row("float_neg", -1.5f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  rows.push_back(masked_fill_row("float_nan", std::numeric_limits<float>::quiet_NaN(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  rows.push_back(masked_fill_row("complex64", C64(1.0f, -2.0f), kComplexDtypes));
  rows.push_back(masked_fill_row("complex128", C128(0.1, 3.0), kComplexDtypes));
  rows.push_back({"masked_fill_grad", [](Tensor* t) {
                    auto mask = pattern_mask(t, 4, 3);
                    return kelto::masked_fill_grad_templates(t, nullptr, mask.get());
                  }});
  return rows;
}

// Each test calls comparison_rows again and picks its row by index, so the function must return
// the same rows in the same order every time.
GPU_DIFFERENTIAL_SUITE(GpuDifferentialComparison, comparison_rows);

}  // namespace
#endif
