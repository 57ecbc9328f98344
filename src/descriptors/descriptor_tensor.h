#pragma once
// Selection and permutation descriptors. A selection is described by where
// its elements lie (a SelectionLayout: strides per axis, a table of offsets
// only for an axis picked by a list), never by a per-element map.
#include <cstdint>
#include <string>
#include <vector>

#include "descriptors/descriptor_base.h"
#include "descriptors/selection_walk.h"
#include "utils/index_parsing.h"

// The walk of one selection over a row-major tensor and the offsets of its
// listed axes (one per listed position).
class SelectionLayout {
 public:
  void build(const std::vector<int64_t>& shape, const std::vector<kelto::utils::AxisSelection>& axes);

  // The walk whose listed axes read their offsets at `offsets` (a copy of
  // offsets() on the walking device).
  kelto::SelectionWalk walk_with(const int64_t* offsets) const;
  kelto::SelectionWalk host_walk() const { return walk_with(offsets_.data()); }
  const std::vector<int64_t>& offsets() const { return offsets_; }
  // Flat offset in the tensor of selected element j.
  int64_t offset_of(int64_t j) const { return host_walk().offset_of(j); }

  int64_t count = 1;     // selected elements
  bool distinct = true;  // no tensor position is selected twice

 private:
  kelto::SelectionWalk walk_;
  std::vector<int64_t> offsets_;
};

// One inclusive range per dimension.
class SelDescriptor : public TensorDescriptor {
 public:
  SelDescriptor(const std::vector<std::string>& ranges, int device);
  explicit SelDescriptor(int device);
  ~SelDescriptor();

  void resize(int n) override;
  virtual void build(std::vector<int64_t> shape);
  virtual void build_indices();

  std::vector<int64_t> input_shape;
  std::vector<int64_t> output_shape;
  std::vector<std::vector<int64_t>> index_lists;
  std::vector<std::string> ranges;
  SelectionLayout layout;
};

// Output axis i takes input axis dims[i]; the descriptor holds the flat
// 32-bit map of that permutation (shapes of fewer than 2^31 elements).
// No engine path builds this descriptor or GatherDescriptor: a permute is a strided
// copy over merged axes, without a per-element index list. Both stay as part of the
// engine's descriptor interface.
class PermuteDescriptor : public SelDescriptor {
 public:
  PermuteDescriptor(const std::vector<int32_t>& dims, int device);

  void resize(int n) override;
  void build(std::vector<int64_t> shape) override;
  void build_indices() override;

  std::vector<int32_t> dims;
};

// The same permutation map under a second name.
class GatherDescriptor : public PermuteDescriptor {
 public:
  using PermuteDescriptor::PermuteDescriptor;
};

// One position list per dimension (a single index, a slice with its step, or
// an explicit list), combined as a grid.
class SelDescriptorV2 : public TensorDescriptor {
 public:
  SelDescriptorV2(const std::vector<std::string>& ranges, int device);
  explicit SelDescriptorV2(int device);
  ~SelDescriptorV2();

  void resize(int n) override;
  virtual void build(std::vector<int64_t> shape);
  // The selection already read, one per axis (`dropped` 1 for an axis picked
  // by a single integer); refused unless it lies inside `shape`.
  void build_from(std::vector<kelto::utils::AxisSelection> selection, std::vector<int64_t> dropped,
                  std::vector<int64_t> shape);
  virtual void build_indices();

  std::vector<int64_t> input_shape;
  std::vector<int64_t> output_shape;
  std::vector<kelto::utils::AxisSelection> axes;
  std::vector<int64_t> keep_dims;
  std::vector<std::string> ranges;
  SelectionLayout layout;
};
