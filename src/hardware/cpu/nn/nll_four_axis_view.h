#pragma once
// The negative log-likelihood of ranks other than 2 and 4 runs on a 4-D view:
// input [N, C, 1, rest] and target [N, 1, rest] while the view lives; both
// shapes come back afterwards, also when a label is refused.
#include <cstdint>
#include <vector>

#include "tensor/tensor.h"

class FourAxisView {
 public:
  FourAxisView(Tensor* target, Tensor* input)
      : target_(target), input_(input), target_shape_(target->shape), input_shape_(input->shape) {
    const int64_t N = input->shape[0], C = input->shape[1];
    input->reshape_({N, C, 1, input->numel / (N * C)});
    target->reshape_({N, 1, target->numel / N});
  }
  ~FourAxisView() {
    input_->reshape_(input_shape_);
    target_->reshape_(target_shape_);
  }
  FourAxisView(const FourAxisView&) = delete;
  FourAxisView& operator=(const FourAxisView&) = delete;

 private:
  Tensor* target_;
  Tensor* input_;
  std::vector<int64_t> target_shape_, input_shape_;
};
