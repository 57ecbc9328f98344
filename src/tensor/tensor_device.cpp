// Device placement of tensors: in-place moves of the storage between the host
// and GPUs, and copies onto another device.
#include <stdexcept>
#include <string>

#include "hardware/gpu/gpu_runtime.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_dtype.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace {

[[noreturn]] void refuse_gpu_target(int64_t code) {
  kelto::ErrorMsg("dev " + std::to_string(code) + " not support", kelto::file_location("src/tensor/tensor", 527, "toGPU"));
}

template <typename Copy>
void move_storage(Tensor* t, int64_t code, Copy copy) {
  const void* source = t->getRawData();  // refuses a handle without storage
  const int64_t bytes = t->get_alloc_mem_size();
  void* moved = tensorT::allocateDtypeData(code, t->Size(), t->dtype);
  try {
    copy(moved, source, bytes);
  } catch (...) {
    // The tensor keeps its old buffer and device.
    tensorT::DeallocateDtypeData(code, moved);
    throw;
  }
  if (t->shares_storage()) {
    // Another handle (an alias of this tensor) keeps the elements where they
    // are: this one moves with elements of its own, continuing the write count.
    auto own = std::make_shared<tensorT::Tensor_Dtype>(t->getShape(), t->dtype, code, t->Size());
    own->continue_count_of(*t->storage);
    own->data = moved;
    own->allocated_bytes = static_cast<size_t>(bytes);
    t->storage = std::move(own);
    t->updateDevice(static_cast<int>(code));
    return;
  }
  // A NumPy view exported before the move keeps the old buffer (it still
  // points into it); otherwise the buffer goes back to its pool now.
  t->storage->retire_data();
  t->updateDevice(static_cast<int>(code));
  t->storage->data = moved;
  t->storage->allocated_bytes = static_cast<size_t>(bytes);
}

Tensor* copy_onto(Tensor* t, int64_t code) {
  Tensor* result = new Tensor(t->getShape(), Tensor::option_code(t->dtype, code));
  try {
    kelto::copyTensor(t, result);
  } catch (...) {
    delete result;
    throw;
  }
  return result;
}

}  // namespace

void Tensor::toCPU(int64_t code) {
  kelto::CheckDev(code);
  // The host is device 0; a GPU or unknown code names no host buffer.
  if (code != kelto::kHostDeviceCode) kelto::ErrorMsg("CPU device should be 0.", "Tensor::toCPU()");
  if (isCPU() || !isGPU()) return;
  const int source_gpu = gpu_index;
  move_storage(this, code, [&](void* dst, const void* src, int64_t bytes) { DevMem2HostMem(dst, src, bytes, source_gpu); });
}

void Tensor::toGPU(int64_t code) {
  // Codes that pass the device check but name no served GPU (0, 10000, 1008)
  // are refused too, rather than drawing a buffer past the per-GPU tables.
  if (!kelto::is_served_gpu_code(code)) refuse_gpu_target(code);
  if (!storage) kelto::ErrorMsg("The tensor holds no storage to move.", "toGPU");
  if (isCPU()) {
    const int target_gpu = kelto::gpu_index_of(code);
    move_storage(this, code, [&](void* dst, const void* src, int64_t bytes) { HostMem2DevMem(dst, src, bytes, target_gpu); });
  } else if (isGPU()) {
    if (device == code) return;
    move_storage(this, code, [](void* dst, const void* src, int64_t bytes) { DevMem2DevMem(dst, src, bytes); });
  }
}

Tensor* Tensor::CPU(int64_t code) {
  kelto::CheckDev(code);
  if (code != kelto::kHostDeviceCode) kelto::ErrorMsg("CPU device should be 0.", "Tensor::CPU()");
  return copy_onto(this, code);
}

Tensor* Tensor::GPU(int64_t code) {
  kelto::CheckDev(code);
  if (code < kelto::kFirstGpuCode) {
    kelto::ErrorMsg("GPU device should be integer not less than DEV_GPU .", "Tensor::GPU()");
  }
  if (!kelto::is_gpu_device_code(code))
    kelto::ErrorMsg("dev " + std::to_string(code) + " not support", "Tensor::GPU()");
  return copy_onto(this, code);
}

void Tensor::toDevice(int64_t code) {
  kelto::CheckDev(code);
  switch (getDeviceID(code)) {
    case 0: toCPU(code); return;
    case 1: toGPU(code); return;
    default: throw std::runtime_error("Not compiled ");
  }
}

std::string Tensor::getDeviceName() const {
  switch (getDeviceID(device)) {
    case 0: return "CPU";
    case 1: return "GPU";
    default: return "unknown";
  }
}
