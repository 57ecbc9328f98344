// GPU differential rows of argsort and the sort and top-k gradients. The
// edge values hold NaN, both infinities, both zeros and repeated values, so
// the rows check that NaN and ties are placed as on the host.
#if !defined(KELTO_GPU_OFF)
#include "gpu_core_test_operands.h"
#include "tensor/tensor_utils_reduce.h"

namespace {

using gpu_core_test::operand_of_shape;
using gpu_core_test::reshaped;
using gpu_differential::DifferentialRow;

const std::vector<int64_t> kReal = {0, 1, 2, 3, 4, 5, 6, 7};

std::vector<DifferentialRow> sort_rows() {
  std::vector<DifferentialRow> rows;
  for (bool descending : {false, true}) {
    const std::string order = descending ? "_descending" : "_ascending";
    rows.push_back({"argsort_all" + order,
                    [descending](Tensor* t) { return t->argsort_all_templates(descending, true); }, kReal});
    rows.push_back({"argsort_rows" + order,
                    [descending](Tensor* t) {
                      auto x = reshaped(t, {20, 55});
                      return x->reduced_argsort_templates(1, descending, true);
                    },
                    kReal});
    rows.push_back({"argsort_columns" + order,
                    [descending](Tensor* t) {
                      auto x = reshaped(t, {20, 55});
                      return x->reduced_argsort_templates(0, descending, true);
                    },
                    kReal});
    // Stable only: the host's unstable sort leaves the order of ties open.
    rows.push_back({"sort_grad" + order,
                    [descending](Tensor* t) {
                      auto x = reshaped(t, {25, 44});
                      auto g = operand_of_shape(t, {25, 44}, t->dtype, 5);
                      return kelto::sort_grad_templates(x.get(), g.get(), -1, descending, true);
                    },
                    kReal});
    for (int k : {1, 7, 25})
      rows.push_back({"topk_grad_k" + std::to_string(k) + order,
                      [descending, k](Tensor* t) {
                        auto x = reshaped(t, {25, 44});
                        auto g = operand_of_shape(t, {k, 44}, t->dtype, 2);
                        return kelto::topk_grad_templates(x.get(), g.get(), k, 0, descending);
                      },
                      kReal});
  }
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialSort, sort_rows);

}  // namespace
#endif
