#pragma once
// Selection and permutation descriptors. For every element
// of a selection (row-major over the selection) the map holds the flat offset
// of its source element in the full tensor.
#include <cstdint>
#include <string>
#include <vector>

#include "descriptors/descriptor_base.h"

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
};

// Output axis i takes input axis dims[i].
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

// One explicit index list per dimension, combined as a grid.
class SelDescriptorV2 : public TensorDescriptor {
 public:
  SelDescriptorV2(const std::vector<std::string>& ranges, int device);
  explicit SelDescriptorV2(int device);
  ~SelDescriptorV2();

  void resize(int n) override;
  virtual void build(std::vector<int64_t> shape);
  virtual void build_indices();

  std::vector<int64_t> input_shape;
  std::vector<int64_t> output_shape;
  std::vector<std::vector<int64_t>> index_lists;
  std::vector<int64_t> keep_dims;
  std::vector<std::string> ranges;
};
