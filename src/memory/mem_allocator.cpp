/*
 * Serves tensor requests from cached device blocks and merges freed memory back together. Each
 * block's address-ordered map tiles it with idle and used buffers, and the idle ones are also
 * listed by size in idle_mem_bufs_. A request is rounded up, looked up in that index, and
 * otherwise met from a new block; a buffer that is too large is split. A release finds the block
 * by address and joins the buffer with its idle neighbours. The private helpers working on this
 * state expect pool_mutex_ to be held, and a buffer's size may change only while it is out of the
 * index.
 */
#include "memory/mem_allocator.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>
#include <utility>

#include "utils/error.h"

namespace kelto {
namespace device {

namespace {

DeviceMemPtr AddressOffset(DeviceMemPtr addr, size_t offset) {
  if (addr == nullptr) ErrorMsg("address is nullptr.", "AddressOffset");
  return static_cast<void*>(static_cast<uint8_t*>(addr) + offset);
}

}  // namespace

// Clearing the low bits rounds up to a multiple of 512 because kAlign is a power of two: 513 + 511
// = 1024 stays 1024, and 1 becomes 512. A zero request also gets 512, so it still owns an address.
size_t DynamicMemPool::AlignMemorySize(size_t size) const {
  if (size == 0) return kAlign;
  return (size + kAlign - 1) & ~(kAlign - 1);
}

size_t DynamicMemPool::CalMemBlockAllocSize(size_t size) {
  size_t free_size = free_mem_size();
  if (free_size < size) {
    ErrorMsg("Memory not enough: current free memory size[" + std::to_string(free_size >> 20) +
                 "] MB is smaller than required size[" + std::to_string(size >> 20) + "]MB.",
             "CalMemBlockAllocSize");
  }
  // Blocks double up to the request; one beyond the largest power of two
  // that size_t holds is asked for as it stands (doubling would wrap to 0).
  size_t block = kMinBlock;
  while (block < size && block <= std::numeric_limits<size_t>::max() / 2) block *= 2;
  if (block < size) block = size;
  // The check at the top guarantees free_size >= size, so the cap never cuts below the request.
  // For 3 GiB the loop goes 1, 2, 4 GiB; with 3.5 GiB free the block is 3.5 GiB.
  return std::min(block, free_size);
}

DeviceMemPtr DynamicMemPool::AllocTensorMem(size_t size) {
  size_t aligned = AlignMemorySize(size);
  std::lock_guard<std::mutex> lock(pool_mutex_);
  if (DeviceMemPtr addr = FindIdleMemBuf(aligned)) return addr;
  try {
    return AddMemBlockAndMemBuf(aligned);
  } catch (const std::exception&) {
    // Cached blocks nothing uses may be what the device lacks.
    if (release_idle_blocks() == 0) throw;
  }
  // The idle index is not searched again, as releasing blocks only takes buffers out of it. A
  // second failure goes to the caller.
  return AddMemBlockAndMemBuf(aligned);
}

// Hands out one buffer as adjacent pieces, each with its own in-use record so it can be freed
// separately. The sizes must add up to total_size and are not rounded. With total 1000 and sizes
// 600 and 400, a 1024-byte buffer has 24 bytes of slack, giving pieces of 600 and 424 bytes at
// offsets 0 and 600.
std::vector<DeviceMemPtr> DynamicMemPool::AllocContinuousTensorMem(size_t total_size,
                                                                   std::vector<size_t> size_list) {
  std::vector<DeviceMemPtr> addrs;
  if (size_list.empty()) ErrorMsg("size_list is empty\n", "AllocContinuousTensorMem");
  DeviceMemPtr base = AllocTensorMem(total_size);
  if (base == nullptr) return addrs;
  // Locked only now because AllocTensorMem takes the same non-recursive mutex. The buffer is
  // already marked in use, so no other request can take it in between.
  std::lock_guard<std::mutex> lock(pool_mutex_);
  DynamicMemBlockPtr block = FindMemBlock(base);
  if (block == nullptr) ErrorMsg("mem_block == nullptr\n", "AllocContinuousTensorMem");
  auto iter = block->block_all_mem_buf_map_.find(base);
  if (iter == block->block_all_mem_buf_map_.end())
    ErrorMsg("iter == mem_block->block_all_mem_buf_map_.end()\n", "AllocContinuousTensorMem");
  DynamicMemBufPtr first = iter->second;
  if (first == nullptr) ErrorMsg("mem_buf == nullptr\n", "AllocContinuousTensorMem");
  // The slack between the aligned buffer and the total goes to the last piece.
  size_t slack = first->size_ - total_size;
  size_list.back() += slack;
  first->size_ = size_list[0];
  addrs.push_back(base);
  DeviceMemPtr next = base;
  for (size_t i = 1; i < size_list.size(); ++i) {
    next = AddressOffset(next, size_list[i - 1]);
    auto piece = std::make_shared<DynamicMemBuf>(next, 1, size_list[i]);
    block->block_all_mem_buf_map_.emplace(next, piece);
    addrs.push_back(next);
  }
  return addrs;
}

DeviceMemPtr DynamicMemPool::FindIdleMemBuf(size_t size) {
  if (idle_mem_bufs_.empty()) return nullptr;
  // The first entry not smaller than the request is the tightest fit: with 512, 2048 and 4096
  // idle, a request for 1024 takes the 2048 and leaves 1024 idle.
  auto iter = idle_mem_bufs_.lower_bound(size);
  if (iter == idle_mem_bufs_.end()) return nullptr;
  DynamicMemBufPtr buf = iter->second;
  if (buf == nullptr) ErrorMsg("mem_buf == nullptr\n", "FindIdleMemBuf");
  if (buf->status_ != 0) {
    ErrorMsg("Find the mem_buf is not idle, alloc_size[" + std::to_string(size >> 20) + "] mem_buf_size[" +
                 std::to_string(buf->size_ >> 20) + "].",
             "FindIdleMemBuf");
  }
  buf->status_ = 1;
  // Leaves the index before the split changes size_, as the index key must match the buffer's
  // size.
  erase_idle(iter);
  if (IsDivide(size, buf->size_)) DivideMemBuf(size, buf);
  return buf->device_addr_;
}

DeviceMemPtr DynamicMemPool::AddMemBlockAndMemBuf(size_t size) {
  size_t block_size = CalMemBlockAllocSize(size);
  if (block_size == 0) return nullptr;
  DeviceMemPtr addr = nullptr;
  size_t got = AllocDeviceMem(block_size, &addr);
  if (got < size) {
    // Give a short block straight back so a refused request leaks nothing.
    if (got > 0 && addr != nullptr) FreeDeviceMem(addr, got);
    ErrorMsg("Memory not enough: alloc size[" + std::to_string(got >> 20) + "]MB is smaller than required size[" +
                 std::to_string(size >> 20) + "]MB.",
             "AddMemBlockAndMemBuf");
  }
  auto block = std::make_shared<DynamicMemBlock>(addr, got);
  auto pos = std::upper_bound(mem_blocks_.begin(), mem_blocks_.end(), addr, CmpMemBlock);
  mem_blocks_.insert(pos, block);
  auto buf = std::make_shared<DynamicMemBuf>(addr, 1, got);
  block->block_all_mem_buf_map_.emplace(addr, buf);
  // The block has to be in mem_blocks_ by now, since DivideMemBuf looks it up by address. A
  // 1024-byte request on a fresh 1 GiB block leaves 1073740800 bytes idle.
  if (IsDivide(size, got)) DivideMemBuf(size, buf);
  return addr;
}

bool DynamicMemPool::IsDivide(size_t tensor_size, size_t mem_buf_size) const {
  // Both callers pass a buffer at least as large as the tensor, so the unsigned difference cannot
  // wrap. A remainder under 512 bytes stays with the tensor.
  return mem_buf_size - tensor_size >= kAlign;
}

void DynamicMemPool::DivideMemBuf(size_t size, const DynamicMemBufPtr& mem_buf) {
  if (mem_buf == nullptr) ErrorMsg("mem_buf == nullptr\n", "DivideMemBuf");
  DynamicMemBlockPtr block = FindMemBlock(mem_buf->device_addr_);
  if (block == nullptr) ErrorMsg("mem_block == nullptr\n", "DivideMemBuf");
  size_t rest = mem_buf->size_ - size;
  mem_buf->size_ = size;
  DeviceMemPtr rest_addr = AddressOffset(mem_buf->device_addr_, size);
  insert_idle(rest, insert_buf(&block->block_all_mem_buf_map_, rest_addr, 0, rest));
}

bool DynamicMemPool::CmpMemBlock(const DeviceMemPtr& addr, const DynamicMemBlockPtr& block) {
  if (addr == nullptr) ErrorMsg("device_addr == nullptr\n", "CmpMemBlock");
  if (block == nullptr) ErrorMsg("mem_block == nullptr\n", "CmpMemBlock");
  return addr < block->device_addr_;
}

// Returns the last block starting at or below `addr` without checking that the address lies inside
// it; CombineMemBuf's exact lookup rejects a stray one. With blocks at 0x1000 and 0x9000, 0x5000
// gives the first and 0x800 gives null.
DynamicMemBlockPtr DynamicMemPool::FindMemBlock(const DeviceMemPtr& addr) {
  if (addr == nullptr) ErrorMsg("device_addr == nullptr\n", "FindMemBlock");
  auto iter = std::upper_bound(mem_blocks_.begin(), mem_blocks_.end(), addr, CmpMemBlock);
  if (iter == mem_blocks_.begin()) return nullptr;
  return *(--iter);
}

void DynamicMemPool::FreeTensorMem(const DeviceMemPtr& addr) {
  if (addr == nullptr) ErrorMsg("device_addr == nullptr\n", "FreeTensorMem");
  std::lock_guard<std::mutex> lock(pool_mutex_);
  DynamicMemBlockPtr block = FindMemBlock(addr);
  if (block != nullptr) CombineMemBuf(block, addr);
}

// Merging on each release keeps idle buffers from being neighbours, so one look to each side is
// enough. Freeing 512 bytes between idle buffers of 1024 and 2048 first makes 2560, then 3584 at
// the lowest address. An address that starts no buffer, or whose buffer is already idle, raises.
void DynamicMemPool::CombineMemBuf(const DynamicMemBlockPtr& block, const DeviceMemPtr& addr) {
  if (block == nullptr) ErrorMsg("mem_block == nullptr\n", "CombineMemBuf");
  if (addr == nullptr) ErrorMsg("device_addr == nullptr\n", "CombineMemBuf");
  auto& bufs = block->block_all_mem_buf_map_;
  auto iter = bufs.find(addr);
  if (iter == bufs.end()) ErrorMsg("Can't find the device address .", "CombineMemBuf");
  DynamicMemBufPtr buf = iter->second;
  if (buf == nullptr) ErrorMsg("mem_buf == nullptr\n", "CombineMemBuf");
  if (buf->status_ != 1) ErrorMsg("Find the mem_buf is not used.", "CombineMemBuf");
  buf->status_ = 0;

  auto next = std::next(iter);
  if (next != bufs.end()) {
    DynamicMemBufPtr next_buf = next->second;
    if (next_buf == nullptr) ErrorMsg("next_mem_buf == nullptr\n", "CombineMemBuf");
    if (next_buf->status_ == 0) {
      buf->size_ += next_buf->size_;
      EraseIdleMemBuf(next_buf->size_, next_buf->device_addr_);
      // Extracting `next` leaves `iter` valid, which the step below still needs.
      erase_buf(&bufs, next);
    }
  }

  if (iter == bufs.begin()) {
    insert_idle(buf->size_, buf);
    return;
  }
  DynamicMemBufPtr prev_buf = std::prev(iter)->second;
  if (prev_buf == nullptr) ErrorMsg("prev_mem_buf == nullptr\n", "CombineMemBuf");
  if (prev_buf->status_ == 0) {
    // Erased under its old size before it grows; afterwards the lookup by size would miss it.
    EraseIdleMemBuf(prev_buf->size_, prev_buf->device_addr_);
    prev_buf->size_ += buf->size_;
    erase_buf(&bufs, iter);
    insert_idle(prev_buf->size_, prev_buf);
  } else {
    insert_idle(buf->size_, buf);
  }
}

void DynamicMemPool::EraseIdleMemBuf(size_t size, const DeviceMemPtr& addr) {
  if (addr == nullptr) ErrorMsg("device_addr == nullptr\n", "EraseIdleMemBuf");
  auto range = idle_mem_bufs_.equal_range(size);
  for (auto iter = range.first; iter != range.second; ++iter) {
    if (iter->second == nullptr) ErrorMsg("diter.first->second == nullptr\n", "EraseIdleMemBuf");
    // Idle buffers of equal size share a key, so the address picks the right one.
    if (iter->second->device_addr_ == addr) {
      erase_idle(iter);
      return;
    }
  }
  ErrorMsg("Can't find the size[" + std::to_string(size) + "] pointer in the idle mem_buf.", "EraseIdleMemBuf");
}

// Gives up all wholly idle blocks, not just enough for the request; AllocTensorMem takes 0 to mean
// a retry is pointless.
size_t DynamicMemPool::release_idle_blocks() {
  size_t released = 0;
  for (auto it = mem_blocks_.begin(); it != mem_blocks_.end();) {
    const DynamicMemBlockPtr block = *it;
    const auto& bufs = block->block_all_mem_buf_map_;
    // Freed neighbours merge, so a block nothing uses holds one idle buffer.
    if (bufs.size() != 1 || bufs.begin()->second->status_ != 0) {
      ++it;
      continue;
    }
    // The device goes first: if it refuses, the raise leaves this block's records as they were.
    if (!FreeDeviceMem(block->device_addr_, block->size_)) ErrorMsg("Free device memory error.", "release_idle_blocks");
    EraseIdleMemBuf(bufs.begin()->second->size_, block->device_addr_);
    released += block->size_;
    it = mem_blocks_.erase(it);
  }
  return released;
}

DynamicMemBufPtr DynamicMemPool::insert_buf(DynamicMemBufMap* bufs, DeviceMemPtr addr, int32_t status,
                                            size_t size) {
  if (spare_buf_nodes_.empty()) {
    auto buf = std::make_shared<DynamicMemBuf>(addr, status, size);
    bufs->emplace(addr, buf);
    return buf;
  }
  // An extracted map node can take a new key and go back in without a heap allocation.
  DynamicMemBufMap::node_type node = std::move(spare_buf_nodes_.back());
  spare_buf_nodes_.pop_back();
  node.key() = addr;
  DynamicMemBufPtr& buf = node.mapped();
  // The record is reused only when nothing else still holds it.
  if (buf.use_count() == 1) {
    *buf = DynamicMemBuf(addr, status, size);
  } else {
    buf = std::make_shared<DynamicMemBuf>(addr, status, size);
  }
  DynamicMemBufPtr inserted = buf;
  bufs->insert(std::move(node));
  return inserted;
}

void DynamicMemPool::erase_buf(DynamicMemBufMap* bufs, DynamicMemBufMap::iterator at) {
  DynamicMemBufMap::node_type node = bufs->extract(at);
  // A spare node keeps its buffer record for insert_buf to refill; past 32 spares it is destroyed
  // here.
  if (spare_buf_nodes_.size() < kSpareNodes) spare_buf_nodes_.push_back(std::move(node));
}

void DynamicMemPool::insert_idle(size_t size, const DynamicMemBufPtr& buf) {
  if (spare_idle_nodes_.empty()) {
    idle_mem_bufs_.emplace(size, buf);
    return;
  }
  IdleIndex::node_type node = std::move(spare_idle_nodes_.back());
  spare_idle_nodes_.pop_back();
  node.key() = size;
  node.mapped() = buf;
  idle_mem_bufs_.insert(std::move(node));
}

void DynamicMemPool::erase_idle(IdleIndex::iterator at) {
  IdleIndex::node_type node = idle_mem_bufs_.extract(at);
  // Clearing the pointer also lets insert_buf see a use count of 1 on a spare record.
  node.mapped().reset();  // the buffer record is held by its block's map alone
  if (spare_idle_nodes_.size() < kSpareNodes) spare_idle_nodes_.push_back(std::move(node));
}

// Gives back used blocks as well as idle ones but leaves the records in place, so the pool must
// not serve requests afterwards. GPUMemoryAllocator calls it from its destructor.
void DynamicMemPool::ReleaseDeviceRes() {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  for (const auto& block : mem_blocks_) {
    if (block->device_addr_ != nullptr && !FreeDeviceMem(block->device_addr_, block->size_))
      ErrorMsg("Free device memory error.", "ReleaseDeviceRes");
  }
}

MemPoolUsage DynamicMemPool::usage_locked() const {
  MemPoolUsage u;
  u.blocks = mem_blocks_.size();
  for (const auto& block : mem_blocks_) {
    u.total += block->size_;
    for (const auto& entry : block->block_all_mem_buf_map_) {
      if (entry.second->status_ == 0) {
        u.idle += entry.second->size_;
      } else {
        u.used += entry.second->size_;
      }
    }
  }
  // Summed from the index, not the blocks, so the dump can compare the two views.
  for (const auto& entry : idle_mem_bufs_) u.idle_indexed += entry.second->size_;
  return u;
}

MemPoolUsage DynamicMemPool::usage() {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  return usage_locked();
}

void DynamicMemPool::DumpDynamicMemPoolInfo() {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  std::cout << "Start dump dynamic memory pool info." << std::endl;
  std::cout << "Dump all mem_block info: counts[" << mem_blocks_.size() << "]." << std::endl;
  for (size_t i = 0; i < mem_blocks_.size(); ++i) {
    const auto& block = mem_blocks_[i];
    auto bufs = block->block_all_mem_buf_map_;
    std::cout << "MemBlock info: number[" << i << "] mem_buf_counts[" << bufs.size() << "] base_address["
              << block->device_addr_ << "] block_size[" << (block->size_ >> 20) << "]." << std::endl;
    for (const auto& entry : bufs) {
      std::cout << "MemBuf info: address[" << entry.second->device_addr_ << "] size[" << (entry.second->size_ >> 20)
                << "]MB status[" << entry.second->status_ << "]." << std::endl;
    }
  }
  std::cout << "Dump all idle mem_buf info: counts[" << idle_mem_bufs_.size() << "]." << std::endl;
  for (const auto& entry : idle_mem_bufs_) {
    std::cout << "Idle mem_buf info: size[" << (entry.second->size_ >> 20) << "]MB address["
              << entry.second->device_addr_ << "] status[" << entry.second->status_ << "]." << std::endl;
  }
  // usage() would lock pool_mutex_ a second time while it is held here. The checks follow the
  // listing, so a mismatch is raised with the state already printed.
  MemPoolUsage u = usage_locked();
  std::cout << "Total allocated memory[" << (u.total >> 20) << "]MB , used memory[" << (u.used >> 20)
            << "]MB , idle memory[" << (u.idle >> 20) << "]MB ." << std::endl;
  if (u.idle_indexed != u.idle) {
    ErrorMsg("Check error: the idle memory in the mem_block is not equal the global idle memory.",
             "DumpDynamicMemPoolInfo");
  }
  if (u.used + u.idle != u.total) {
    ErrorMsg("Check error: the the total memory is not equal the sum of used memory and idle memory.",
             "DumpDynamicMemPoolInfo");
  }
  std::cout << "Finish dump dynamic memory pool info." << std::endl;
}

}  // namespace device
}  // namespace kelto
