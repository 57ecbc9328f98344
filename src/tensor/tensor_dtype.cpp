#include "tensor/tensor_dtype.h"

#include "hardware/cpu/cpu_convert.h"
#include "hardware/gpu/gpu_runtime.h"
#include "memory/cpu_mem_manager.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "utils/error.h"

namespace tensorT {

namespace {

using kelto::device::cpu::CPUMemoryManager;

// The host has one pool, slot 0, whatever host-kind code a caller names.
constexpr int kHostSlot = 0;

void* allocate_bytes(int64_t device, size_t bytes) {
  if (kelto::is_gpu_device_code(device)) return alloc_device_mem(kelto::gpu_index_of(device), bytes);
  auto& manager = CPUMemoryManager::GetInstance();
  if (!manager.IfUseDynamicCPUMem()) kelto::ErrorMsg(" SetUseDynamicCPUMem(True) is need.");
  manager.Init_allocator(kHostSlot);
  return manager.AllocTensorMem(kHostSlot, bytes);
}

}  // namespace

Tensor_Dtype::Tensor_Dtype(std::vector<int64_t> shape_, int64_t dtype_, int64_t device_, int64_t numel_)
    : shape(std::move(shape_)), dtype(dtype_), device(device_), numel(numel_) {}

Tensor_Dtype::~Tensor_Dtype() {
  try {
    FreeData();
    free_retired_buffers();
  } catch (...) {
    // A buffer that cannot be returned (GPU pooling switched off since, or a
    // failed device selection) stays with its pool; a destructor must not throw.
  }
}

void* Tensor_Dtype::allocateDtypeData() {
  if (!kelto::valid_dtype(dtype)) return nullptr;
  const size_t bytes = static_cast<size_t>(numel) * kelto::dtype_size(dtype);
  void* buffer = allocate_bytes(device, bytes);
  allocated_bytes = bytes;
  return buffer;
}

void Tensor_Dtype::FreeData() {
  if (data != nullptr) DeallocateDtypeData(device, data);
}

void Tensor_Dtype::retire_data() {
  if (exported_views > 0 && data != nullptr) {
    retired_buffers.emplace_back(device, data);
    return;
  }
  FreeData();
}

void Tensor_Dtype::release_exported_view() {
  if (--exported_views == 0) free_retired_buffers();
}

void Tensor_Dtype::free_retired_buffers() {
  for (const auto& retired : retired_buffers) DeallocateDtypeData(retired.first, retired.second);
  retired_buffers.clear();
}

int64_t Tensor_Dtype::get_alloc_mem_size() const {
  return numel * static_cast<int64_t>(kelto::dtype_size(dtype));
}

void Tensor_Dtype::Convert_and_copy_data(const void* src, int64_t src_dtype) {
  cpu_convert_buffer(src, src_dtype, data, dtype, numel);
}

void* allocateDtypeData(int64_t device, int64_t count, int64_t dtype) {
  if (!kelto::valid_dtype(dtype)) return nullptr;
  return allocate_bytes(device, static_cast<size_t>(count) * kelto::dtype_size(dtype));
}

void DeallocateDtypeData(int64_t device, void* data) {
  if (kelto::is_gpu_device_code(device)) {
    free_device_mem(kelto::gpu_index_of(device), data);
    return;
  }
  // A pooled buffer goes back to its pool even after pooling was switched off,
  // so switching never strands memory as permanently in use.
  auto& manager = CPUMemoryManager::GetInstance();
  if (manager.pool(kHostSlot) != nullptr) manager.FreeTensorMem(kHostSlot, data);
}

}  // namespace tensorT
