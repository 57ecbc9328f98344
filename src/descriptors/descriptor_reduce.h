#pragma once
// A reduction over a set of axes: the result shape and, for every result
// element, the flat input offsets (its index group) that reduce into it.
#include <cstdint>
#include <vector>

#include "descriptors/descriptor_base.h"

class ReduceDescriptor2 : public TensorDescriptor {
 public:
  // The axes are already normalised to [0, rank) by the caller.
  ReduceDescriptor2(const std::vector<int>& axes, bool keepdims, int device_code);
  ~ReduceDescriptor2();

  // Checks the axes against the shape, then computes the output shape, the
  // groups and the group size, which it returns.
  int build(const std::vector<int64_t>& shape);
  void compute_output();
  void build_indices();
  // The flat map of numel(input) entries: the groups one after another
  // (by_groups), or for every input offset the group it feeds.
  void build_map(bool by_groups);
  // Gives the first axis the extent n and rebuilds.
  void resize(int n) override;

  std::vector<int> axes;
  bool keepdims = false;
  std::vector<std::vector<int32_t>> index_groups;
  std::vector<int64_t> input_shape;
  std::vector<int64_t> output_shape;
  int32_t group_size = 0;
};
