#pragma once
// Typed element storage: one buffer of `numel` elements of one element type on
// one device, drawn from that device's caching pool and shared by views.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tensorT {

class Tensor_Dtype {
 public:
  Tensor_Dtype(std::vector<int64_t> shape, int64_t dtype, int64_t device, int64_t numel);
  ~Tensor_Dtype();
  Tensor_Dtype(const Tensor_Dtype&) = delete;
  Tensor_Dtype& operator=(const Tensor_Dtype&) = delete;

  // A new buffer for `numel` elements of `dtype` on `device` (null for a dtype
  // outside 0..9); records its size in `allocated_bytes`, since the caller
  // installs it as `data`.
  void* allocateDtypeData();
  void FreeData();
  int64_t get_alloc_mem_size() const;
  // Writes `numel` elements converted from a host buffer of `src_dtype`.
  void Convert_and_copy_data(const void* src, int64_t src_dtype);

  // NumPy views exported from this storage hold it alive; while any exists, a
  // device move hands the old buffer (they still point into it) to
  // `retired_buffers`, freed when the last view is released, instead of
  // returning it to its pool for another tensor to reuse.
  void add_exported_view() { ++exported_views; }
  void release_exported_view();
  // Frees `data` (or retires it while views exist); `data` is left dangling
  // for the caller to replace.
  void retire_data();

  // The number of handles (Tensor objects) sharing these elements besides the
  // exported NumPy views, which hold the storage too.
  long handle_count(long holders) const { return holders - exported_views; }

  // Counts the writes into the elements: every in-place write reachable from
  // Python adds one, so the autograd graph can tell that a value it recorded
  // has changed. A handle given fresh elements in place of shared ones
  // continues the count.
  int64_t version = 0;
  // The highest count `version` has reached. A restore (Tensor::restore_written)
  // sets `version` back to an earlier count; the next write continues from here,
  // so no count ever stands for two different contents.
  int64_t highest_version = 0;
  // New elements standing in for `from`'s under one handle take its count on.
  void continue_count_of(const Tensor_Dtype& from) {
    version = from.version;
    highest_version = from.highest_version;
  }

  std::vector<int64_t> shape;
  int64_t dtype;
  int64_t device;
  int64_t numel;
  void* data = nullptr;
  size_t allocated_bytes = 0;

 private:
  void free_retired_buffers();

  int exported_views = 0;
  std::vector<std::pair<int64_t, void*>> retired_buffers;  // (device code, buffer)
};

// Scratch buffers of a dtype on a device, from the device's pool.
void* allocateDtypeData(int64_t device, int64_t count, int64_t dtype);
void DeallocateDtypeData(int64_t device, void* data);

}  // namespace tensorT
