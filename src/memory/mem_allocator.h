#pragma once
// Best-fit caching pool over one device's memory. The pool carves buffers out
// of large blocks obtained from the device and keeps them, so steady-state
// allocation never reaches the device; a request that no block can serve and
// the device cannot supply first gives the blocks nothing uses back and tries
// again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kelto {
namespace device {

using DeviceMemPtr = void*;

struct DynamicMemBuf {
  DynamicMemBuf(DeviceMemPtr addr, int status, size_t size) : device_addr_(addr), status_(status), size_(size) {}
  DeviceMemPtr device_addr_;
  int32_t status_;  // 0 idle, 1 in use
  size_t size_;
};
using DynamicMemBufPtr = std::shared_ptr<DynamicMemBuf>;

struct DeviceAddrCmp {
  bool operator()(const DeviceMemPtr& a, const DeviceMemPtr& b) const { return a < b; }
};

using DynamicMemBufMap = std::map<DeviceMemPtr, DynamicMemBufPtr, DeviceAddrCmp>;

struct DynamicMemBlock {
  DynamicMemBlock(DeviceMemPtr addr, size_t size) : device_addr_(addr), size_(size) {}
  DynamicMemBufMap block_all_mem_buf_map_;
  DeviceMemPtr device_addr_;
  size_t size_;
};
using DynamicMemBlockPtr = std::shared_ptr<DynamicMemBlock>;

// Totals over the blocks' buffer maps, in bytes.
struct MemPoolUsage {
  size_t total = 0;
  size_t used = 0;
  size_t idle = 0;
  size_t idle_indexed = 0;  // the same idle memory summed over the idle index
  size_t blocks = 0;
};

class DynamicMemPool {
 public:
  static constexpr size_t kAlign = 512;
  static constexpr size_t kMinBlock = size_t(1) << 30;

  virtual ~DynamicMemPool() = default;

  // Obtains device memory; returns the bytes obtained (possibly fewer, 0 for none).
  virtual size_t AllocDeviceMem(size_t size, DeviceMemPtr* addr) = 0;
  // Gives back the `size` bytes at `addr` that AllocDeviceMem obtained.
  virtual bool FreeDeviceMem(const DeviceMemPtr& addr, size_t size) = 0;
  virtual size_t free_mem_size() = 0;
  virtual size_t total_mem_size() = 0;
  virtual size_t AlignMemorySize(size_t size) const;
  virtual size_t CalMemBlockAllocSize(size_t size);

  DeviceMemPtr AllocTensorMem(size_t size);
  void FreeTensorMem(const DeviceMemPtr& addr);
  std::vector<DeviceMemPtr> AllocContinuousTensorMem(size_t total_size, std::vector<size_t> size_list);
  void ReleaseDeviceRes();
  void DumpDynamicMemPoolInfo();
  MemPoolUsage usage();

 private:
  DeviceMemPtr FindIdleMemBuf(size_t size);
  DeviceMemPtr AddMemBlockAndMemBuf(size_t size);
  bool IsDivide(size_t tensor_size, size_t mem_buf_size) const;
  void DivideMemBuf(size_t size, const DynamicMemBufPtr& mem_buf);
  DynamicMemBlockPtr FindMemBlock(const DeviceMemPtr& addr);
  static bool CmpMemBlock(const DeviceMemPtr& addr, const DynamicMemBlockPtr& block);
  void CombineMemBuf(const DynamicMemBlockPtr& block, const DeviceMemPtr& addr);
  void EraseIdleMemBuf(size_t size, const DeviceMemPtr& addr);
  // Gives every block whose memory is all idle back to the device; returns
  // the bytes given back.
  size_t release_idle_blocks();
  MemPoolUsage usage_locked() const;

  using IdleIndex = std::multimap<size_t, DynamicMemBufPtr>;
  // Every buffer split off or merged away inserts or erases an entry of both
  // maps: the nodes (and buffer records) of erased entries are kept for the
  // next inserts, so a tensor's allocation and release allocate none.
  DynamicMemBufPtr insert_buf(DynamicMemBufMap* bufs, DeviceMemPtr addr, int32_t status, size_t size);
  void erase_buf(DynamicMemBufMap* bufs, DynamicMemBufMap::iterator at);
  void insert_idle(size_t size, const DynamicMemBufPtr& buf);
  void erase_idle(IdleIndex::iterator at);
  static constexpr size_t kSpareNodes = 32;

  std::vector<DynamicMemBlockPtr> mem_blocks_;
  IdleIndex idle_mem_bufs_;
  std::vector<DynamicMemBufMap::node_type> spare_buf_nodes_;
  std::vector<IdleIndex::node_type> spare_idle_nodes_;
  std::mutex pool_mutex_;
};

}  // namespace device
}  // namespace kelto
