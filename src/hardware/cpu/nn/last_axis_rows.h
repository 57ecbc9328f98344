#pragma once
// The rows of the softmax cross-entropy: the lines along the last axis of a
// tensor of any rank, walked alike by the host and the GPU kernels.
#include <cstdint>

#include "tensor/tensor.h"
#include "utils/host_device.h"

struct LastAxisRows {
  int64_t K;     // elements per row
  int64_t R;     // rows
  int64_t st;    // element stride along the row
  int64_t span;  // K * st

  explicit LastAxisRows(const Tensor* t)
      : K(t->shape.empty() ? 1 : t->shape.back()),
        R(K == 0 ? 0 : t->numel / K),
        st(t->strides.empty() ? 1 : t->strides.back()),
        span(K * st) {}
  KELTO_HOST_DEVICE int64_t start(int64_t j) const { return (j % st) + span * (j / st); }
};
