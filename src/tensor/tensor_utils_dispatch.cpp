/*
 * Supplies two side-effect-free predicates: one compares a tensor's extents, the other passes a
 * device code to the shared check.
 */
#include "tensor/tensor_utils_dispatch.h"

#include "tensor/device_codes.h"

namespace kelto {

bool isSquared(Tensor* t) {
  if (t->shape.empty()) return true;
  const int32_t first = static_cast<int32_t>(t->shape[0]);
  for (int64_t extent : t->shape) {
    if (extent != first) return false;
  }
  return true;
}

bool check_dev(int code) { return is_accepted_device_code(code); }

}  // namespace kelto
