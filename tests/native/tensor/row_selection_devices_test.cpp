// Row selection and its gradient give the host result whichever devices hold
// the table and the output (a GPU side is worked on a host copy).
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/gpu_test_support.h"
#include "tensor/tensor_utils_core.h"
#include "support/test_helpers_shapes.h"

namespace {

std::vector<float> host_values(Tensor* t) {
  std::unique_ptr<Tensor> host(t->isCPU() ? nullptr : t->CPU());
  const Tensor* h = host ? host.get() : t;
  const auto* p = static_cast<const float*>(h->getRawData());
  return std::vector<float>(p, p + h->numel);
}

std::unique_ptr<Tensor> on(int64_t device, std::unique_ptr<Tensor> t) {
  return device == 0 ? std::move(t) : std::unique_ptr<Tensor>(t->GPU(device));
}

TEST(RowSelectionDevices, EveryPlacementGivesTheHostResult) {
  REQUIRE_TWO_GPUS();
  for (int64_t table_device : {0, 1000}) {
    for (int64_t out_device : {0, 1000}) {
      auto table = on(table_device, shapes_test::floats({3, 2}, {1, 2, 3, 4, 5, 6}));
      auto out = on(out_device, shapes_test::floats({3, 2}, {-1, -1, -1, -1, -1, -1}));
      kelto::select_index_templates(table.get(), out.get(), {2, 0, 2}, 0, 3, true);
      EXPECT_EQ(host_values(out.get()), (std::vector<float>{5, 6, 0, 0, 5, 6})) << table_device << " " << out_device;
      auto og = on(table_device, shapes_test::floats({3, 2}, {1, 1, 2, 2, 3, 3}));
      auto tg = on(out_device, shapes_test::floats({4, 2}, {0, 0, 0, 0, 0, 0, 0, 1}));
      kelto::select_index_grad(og.get(), tg.get(), {1, 1, 3}, 0, 3, 1, false);
      EXPECT_EQ(host_values(tg.get()), (std::vector<float>{0, 0, 3, 3, 0, 0, 3, 4})) << table_device << " " << out_device;
    }
  }
}

}  // namespace
