#include "tensor/tensor_utils_dispatch.h"

namespace kelto {

bool isSquared(Tensor* t) {
  if (t->shape.empty()) return true;
  const int32_t first = static_cast<int32_t>(t->shape[0]);
  for (int64_t extent : t->shape) {
    if (extent != first) return false;
  }
  return true;
}

bool check_dev(int code) { return code == 0 || (code >= 1000 && code <= 1008) || code == 10000; }

}  // namespace kelto
