#pragma once
// A reduction over a set of axes: the result shape and, for every result
// element, the flat input offsets (its index group) that reduce into it.
// The reduction kernels walk the input by strides (ReduceLines) and need only
// the shape; the sorts and the top-k routines read the index groups.
#include <cstdint>
#include <vector>

#include "descriptors/descriptor_base.h"
#include "utils/host_device.h"

// One reduction of a single run of adjacent axes of a row-major input, seen
// as [outer, extent, inner]: output g = o * inner + i gathers the `extent`
// elements base(g) + k * inner.
struct ReduceLines {
  int64_t outer = 1, extent = 1, inner = 1;
  KELTO_HOST_DEVICE int64_t count() const { return outer * inner; }
  KELTO_HOST_DEVICE int64_t base(int64_t g) const { return (g / inner) * extent * inner + g % inner; }
};

// The reductions that together reduce `axes` of `shape`, in the order they
// run: runs of adjacent axes merged, the last run first, each on the shape
// left by the previous one. No axes: one step of extent 1 (a copy).
std::vector<ReduceLines> reduce_steps(const std::vector<int64_t>& shape, std::vector<int> axes);

class ReduceDescriptor2 : public TensorDescriptor {
 public:
  // The axes are already normalised to [0, rank) by the caller.
  ReduceDescriptor2(const std::vector<int>& axes, bool keepdims, int device_code);
  ~ReduceDescriptor2();

  // Checks the axes against the shape, then computes the output shape, the
  // groups and the group size, which it returns.
  int build(const std::vector<int64_t>& shape);
  // The checks, output shape and group size of build, without the index
  // groups: enough for the strided reduction kernels.
  int build_shape(const std::vector<int64_t>& shape);
  // The strided steps of this reduction (reduce_steps on the built shape).
  std::vector<ReduceLines> steps() const { return reduce_steps(input_shape, axes); }
  // The one step of a reduction along one axis (or a run of adjacent axes);
  // raises for axes that need several.
  ReduceLines single_step() const;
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
