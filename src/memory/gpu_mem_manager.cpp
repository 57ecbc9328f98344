/*
 * Keeps one pool per GPU index and routes allocations, releases and dumps to it. Init_allocator
 * has to come before AllocTensorMem and FreeTensorMem, which raise on an empty slot. A slot's
 * pointer and its inited flag are set and cleared together. The switch gates only Init_allocator
 * and Release_allocator, so tensors of an existing pool can still be freed after it is turned off.
 */
#include "memory/gpu_mem_manager.h"

#include <iostream>
#include <string>

#include "memory/cuda_driver.h"
#include "memory/gpu_mem_config.h"
#include "tensor/device_codes.h"
#include "utils/error.h"

namespace kelto {
namespace device {
namespace gpu {

namespace {

// Indices past the per-GPU tables are refused rather than mapped past them.
void check_slot(int index) {
  if (index < 0 || index >= GPUMemoryManager::kSlots) {
    ErrorMsg("GPU index " + std::to_string(index) + " is outside the " +
                 std::to_string(GPUMemoryManager::kSlots) + " GPUs the engine supports.",
             "Init_allocator");
  }
}

}  // namespace

GPUMemoryManager& GPUMemoryManager::GetInstance() {
  // Allocated and never deleted, so no destructor takes the pools down at process exit.
  static GPUMemoryManager* instance = new GPUMemoryManager();
  return *instance;
}

bool GPUMemoryManager::Init_allocator(int index) {
  if (!use_dynamic_mem_) {
    WarningMsg("Please compile for GPU and SetUseDynamicGPUMem() first", "Init_allocator");
    return false;
  }
  check_slot(index);
  if (CudaDriver::device_count() <= index) ErrorMsg("CudaDriver::device_count() <= device_id");
  if (!pool_inited_[index]) {
    // Init asks the driver about the current device, so the GPU is selected first; the calling
    // thread stays on it afterwards.
    CudaDriver::SetDevice(index);
    if (mem_pools_[index] == nullptr) {
      auto* pool = new GPUMemoryAllocator();
      try {
        pool->Init();
      } catch (...) {
        delete pool;
        throw;
      }
      // Stored only once Init has succeeded: after a failure the slot is still empty and a later
      // call tries again.
      mem_pools_[index] = pool;
      pool_inited_[index] = true;
    }
  }
  return true;
}

bool GPUMemoryManager::Release_allocator(int index) {
  if (!use_dynamic_mem_) {
    WarningMsg("Please compile for GPU and SetUseDynamicGPUMem() first", "Release_allocator");
    return false;
  }
  check_slot(index);
  if (pool_inited_[index]) {
    std::cout << "Release_allocator SetDevice\n\n";
    CudaDriver::SetDevice(index);
    // The pool's destructor gives back blocks with buffers still in use too, so addresses handed
    // out earlier are dead from here on. Init_allocator can then build a new pool.
    delete mem_pools_[index];
    mem_pools_[index] = nullptr;
    pool_inited_[index] = false;
  }
  return true;
}

DeviceMemPtr GPUMemoryManager::AllocTensorMem(int index, size_t size) {
  check_slot(index);
  if (mem_pools_[index] == nullptr) ErrorMsg("Please compile for GPU and  Init_allocator() first", "AllocTensorMem");
  return mem_pools_[index]->AllocTensorMem(size);
}

void GPUMemoryManager::FreeTensorMem(int index, const DeviceMemPtr& addr) {
  check_slot(index);
  if (mem_pools_[index] == nullptr) ErrorMsg("Please compile for GPU and  Init_allocator() first", "FreeTensorMem");
  mem_pools_[index]->FreeTensorMem(addr);
}

void GPUMemoryManager::DumpGpuMemInfo(int index) {
  check_slot(index);
  if (pool_inited_[index]) {
    mem_pools_[index]->DumpDynamicMemPoolInfo();
  } else {
    WarningMsg("Please compile for GPU and  Init_allocator() first", "DumpGpuMemInfo");
  }
}

GPUMemoryAllocator* GPUMemoryManager::pool(int index) {
  check_slot(index);
  return mem_pools_[index];
}

}  // namespace gpu
}  // namespace device

bool ConfigIfUseDynamicGPUMem() { return device::gpu::GPUMemoryManager::GetInstance().IfUseDynamicGPUMem(); }

void ConfigSetUseDynamicGPUMem(bool use) { device::gpu::GPUMemoryManager::GetInstance().SetUseDynamicGPUMem(use); }

bool ConfigDumpGpuMemInfo(int device) {
  if (!is_served_gpu_code(device)) ErrorMsg("Not valid GPU device.");
  auto& manager = device::gpu::GPUMemoryManager::GetInstance();
  // Read before the dump, which only warns when the slot is empty; the caller then gets false.
  const bool exists = manager.pool(gpu_index_of(device)) != nullptr;
  manager.DumpGpuMemInfo(gpu_index_of(device));
  return exists;
}

int GetGPUDeviceCount() { return device::gpu::CudaDriver::device_count(); }

}  // namespace kelto
