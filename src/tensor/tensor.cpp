#include "tensor/tensor.h"

#include <algorithm>
#include <cstring>

#include "hardware/gpu/gpu_runtime.h"
#include "memory/cpu_mem_manager.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"
#include "utils/host_buffers.h"
#include "utils/print_vector.h"

namespace {

using kelto::device::cpu::CPUMemoryManager;

// Option-code device slots: 0 is the host, slot s is device code kSlotBase + s
// (slot 1 is GPU 0).
constexpr int64_t kSlotBase = kelto::kFirstGpuCode - 1;

int64_t device_of_slot(int slot) { return slot == 0 ? kelto::kHostDeviceCode : kSlotBase + slot; }

// The constructor's rank limit, also for every shape change afterwards: the
// shape records, the strided kernels and printing hold at most kMaxDims axes.
void refuse_too_many_axes(const std::vector<int64_t>& shape) {
  if (shape.size() > static_cast<size_t>(Tensor::kMaxDims))
    kelto::ErrorMsg("shape.size() " + std::to_string(shape.size()) + " not supported");
}

// Extents are 32-bit quantities: one of 2^31 or more is refused outright.
[[noreturn]] void refuse_extents_of(const std::vector<int64_t>& shape) {
  kelto::ErrorMsg("Every extent of a tensor shape must be at least 1 and below 2^31; the shape is " +
                  kelto::printVector(shape));
}

// Refuses an extent below 1 (or past 32 bits) before any field is written
// (and before any count is divided by an extent).
void refuse_nonpositive_extent(const std::vector<int64_t>& shape) {
  for (int64_t extent : shape) {
    if (extent > INT32_MAX) refuse_extents_of(shape);
    if (extent < 1) {
      kelto::ErrorMsg("shape should >0, however it equals " + std::to_string(extent),
                      kelto::file_location("src/tensor/tensor", 289, "updateShape"));
    }
  }
}

// Refuses a shape whose element count or byte size leaves int64_t: each
// extent alone may be valid while their product wraps, which would leave a
// tensor recording a huge shape over a tiny (or no) buffer.
void refuse_overflowing_size(const std::vector<int64_t>& shape, int64_t dtype) {
  int64_t count = 1;
  int64_t bytes = 0;
  for (int64_t extent : shape) {
    if (__builtin_mul_overflow(count, extent, &count)) count = -1;
    if (count < 0) break;
  }
  if (count < 0 || __builtin_mul_overflow(count, static_cast<int64_t>(kelto::dtype_size(dtype)), &bytes)) {
    kelto::ErrorMsg("The element count or byte size of shape " + kelto::printVector(shape) +
                    " does not fit in 64 bits.");
  }
  // Strides are 32-bit: the elements behind the first axis must stay below 2^31.
  if (!shape.empty() && count / shape[0] > INT32_MAX) {
    kelto::ErrorMsg("The axes after the first of shape " + kelto::printVector(shape) +
                    " hold 2^31 or more elements; tensor strides are 32-bit.");
  }
}

}  // namespace

Tensor::Tensor() = default;

Tensor::Tensor(const std::vector<int64_t>& shape_in, const float* host_data, int option, const float*) {
  typed_storage = true;
  constructing = true;
  dtype = option & 15;
  JungleInlegalShape(shape_in);
  const int64_t code = device_of_slot((option >> 4) & 15);
  kelto::CheckDev(code);
  if (!kelto::valid_dtype(dtype)) kelto::ErrorMsg("Not valid data type.");
  refuse_overflowing_size(shape_in, dtype);

  updateDevice(static_cast<int>(code));
  updateShape(shape_in);
  updateSize();
  updateStrides();
  if (kelto::is_gpu_device_code(code)) InitGlobalCudaEnv(kelto::gpu_index_of(code));

  int64_t count = 1;
  for (int64_t extent : shape_in) count *= extent;
  storage = std::make_shared<tensorT::Tensor_Dtype>(shape_in, dtype, code, count);
  storage->data = storage->allocateDtypeData();

  if (host_data != nullptr) {
    if (kelto::is_gpu_device_code(code)) kelto::ErrorMsg("Not valid for GPU tensor init with raw pointer.");
    std::memcpy(storage->data, host_data, static_cast<size_t>(numel) * kelto::dtype_size(dtype));
  }
  options = std::make_shared<TensorToptions>();
  mirror_options();
  constructing = false;
}

Tensor::Tensor(const std::vector<int64_t>& shape_in, int option) : Tensor(shape_in, nullptr, option, nullptr) {}

Tensor::Tensor(const std::vector<int64_t>& shape_in, Tensor* model)
    : Tensor(shape_in, nullptr, option_code(model->dtype, model->device), nullptr) {}

Tensor::~Tensor() {
  if (!is_view) deleteData();
}

int Tensor::option_code(int64_t dtype_code, int64_t device_code) {
  return static_cast<int>(dtype_code | ((std::max<int64_t>(device_code, kSlotBase) - kSlotBase) << 4));
}

void Tensor::JungleInlegalShape(const std::vector<int64_t>& shape_in) {
  if (shape_in.empty()) return;
  refuse_too_many_axes(shape_in);
  for (int64_t extent : shape_in) {
    if (extent < 1 || extent > INT32_MAX) refuse_extents_of(shape_in);
  }
}

int Tensor::getDeviceID(int64_t code) {
  if (code < 0) return -1;
  if (code < kelto::kFirstGpuCode) return 0;
  if (kelto::is_gpu_kind_code(code)) return 1;
  return 2;
}

void Tensor::mirror_options() {
  options->dtype = dtype;
  options->device = device;
  options->shape = shape;
  options->numel = numel;
  options->strides = strides;
  options->ndim = ndim;
}

void Tensor::updateDevice(int code) {
  device = code;
  gpu_index = kelto::gpu_index_of(code);
  if (constructing) return;
  mirror_options();
  storage->device = code;
}

void Tensor::updateShape(const std::vector<int64_t>& shape_in) {
  refuse_nonpositive_extent(shape_in);
  shape.clear();
  shape.reserve(shape_in.size());
  for (int64_t extent : shape_in) shape.push_back(static_cast<int32_t>(extent));
  ndim = static_cast<int32_t>(shape.size());
  if (constructing) return;
  mirror_options();
  storage->shape = shape;
}

void Tensor::updateSize() {
  numel = 1;
  for (int64_t extent : shape) numel *= extent;
  if (constructing) return;
  mirror_options();
  storage->numel = numel;
}

void Tensor::updateDtype(int64_t dtype_code) {
  dtype = dtype_code;
  if (constructing) return;
  mirror_options();
  storage->dtype = dtype_code;
}

void Tensor::updateStrides() {
  strides.clear();
  strides.reserve(shape.size());
  int64_t r = numel;
  for (int64_t extent : shape) {
    r /= extent;
    strides.push_back(static_cast<int32_t>(r));
  }
  if (constructing) return;
  mirror_options();
}

int64_t Tensor::get_alloc_mem_size() const { return storage->get_alloc_mem_size(); }

// Every kernel reaches elements through here, so a default handle (no storage)
// handed to an operation is refused before anything reads or writes.
void* Tensor::getRawData() const {
  if (!storage) kelto::ErrorMsg("The tensor holds no element storage.", "Tensor::getRawData");
  return storage->data;
}

void Tensor::setRawData(void* data) { storage->data = data; }

void Tensor::FreeData() { storage->FreeData(); }

Tensor* Tensor::clone_with_dtypes() {
  kelto::CheckDev(device);
  Tensor* result = new Tensor(shape, option_code(dtype, device));
  try {
    kelto::copyTensor_with_dtypes(this, result);
  } catch (...) {
    delete result;
    throw;
  }
  return result;
}

Tensor* Tensor::clone() { return clone_with_dtypes(); }

Tensor* Tensor::alias() {
  getRawData();  // refuses a handle without storage
  std::unique_ptr<Tensor> t(new Tensor());
  t->typed_storage = typed_storage;
  t->dtype = dtype;
  // The records are set as a constructor sets them: the storage is not touched.
  t->constructing = true;
  t->updateDevice(device);
  t->updateShape(shape);
  t->updateSize();
  t->updateStrides();
  t->storage = storage;
  t->options = std::make_shared<TensorToptions>();
  t->mirror_options();
  t->constructing = false;
  return t.release();
}

void Tensor::restore_written(Tensor* values, int64_t version) {
  getRawData();  // refuses a handle without storage
  values->getRawData();
  if (values->dtype != dtype || values->numel != numel)
    kelto::ErrorMsg("restore_written: the values are " + std::to_string(values->numel) + " elements of dtype " +
                    std::to_string(values->dtype) + ", the tensor holds " + std::to_string(numel) +
                    " of dtype " + std::to_string(dtype));
  if (version < 0 || version > storage->version)
    kelto::ErrorMsg("restore_written: " + std::to_string(version) + " is no earlier write count of the elements (now " +
                    std::to_string(storage->version) + ")");
  kelto::copyTensor_with_dtypes(values, this);
  storage->version = version;
}

bool Tensor::shares_storage() const { return storage && storage->handle_count(storage.use_count()) > 1; }

void Tensor::grow_storage_to_numel() {
  const size_t needed = static_cast<size_t>(numel) * kelto::dtype_size(dtype);
  if (needed <= storage->allocated_bytes) return;
  // The buffer holds fewer elements than the tensor now records: replace it
  // (contents are not kept; callers rewrite a resized batch anyway), so no
  // kernel runs past its end.
  void* grown = storage->allocateDtypeData();
  storage->FreeData();
  storage->data = grown;
}

void Tensor::reshape_(const std::vector<int64_t>& new_shape) {
  refuse_too_many_axes(new_shape);
  refuse_nonpositive_extent(new_shape);
  refuse_overflowing_size(new_shape, dtype);
  // The default handle has no elements: a shape would make it claim some. Its
  // own shape changes nothing, so a caller restoring it (on unwinding) may.
  if (!storage && float_data == nullptr) {
    if (new_shape == shape) return;
    getRawData();
  }
  updateShape(new_shape);
  updateSize();
  updateStrides();
}

void Tensor::resize_firstdim(int n, float* buffer, float* unused, bool release) {
  if (shape.empty() || shape[0] == n) return;
  std::vector<int64_t> resized = shape;
  resized[0] = n;
  reshape_(resized);
  grow_storage_to_numel();
  if (!data_borrowed && release) deleteData();
  updateData(buffer, unused, true);
}

void Tensor::updateData(float* buffer, float*, bool borrowed) {
  data_borrowed = false;
  if (buffer != nullptr) {
    if (isCPU() || isGPU()) {
      float_data = buffer;
      data_borrowed = borrowed;
    }
    return;
  }
  if (isCPU()) {
    deleteData();
    auto& manager = CPUMemoryManager::GetInstance();
    float_data_pooled_ = manager.IfUseDynamicCPUMem();
    if (float_data_pooled_) {
      manager.Init_allocator(0);
      float_data = static_cast<float*>(manager.AllocTensorMem(0, static_cast<size_t>(numel) * sizeof(float)));
    } else {
      float_data = kelto::get_fmem(static_cast<size_t>(numel), "Tensor::updateData");
    }
  } else if (isGPU()) {
    gpu_index = kelto::gpu_index_of(device);
    InitGlobalCudaEnv(gpu_index);
  }
}

void Tensor::deleteData() {
  if (is_view || data_borrowed || float_data == nullptr) return;
  if (isCPU()) {
    if (float_data_pooled_) {
      CPUMemoryManager::GetInstance().FreeTensorMem(0, float_data);
    } else {
      kelto::KELTO_free(float_data);
    }
  }
  float_data = nullptr;
}

void checkCompatibility(Tensor* a, Tensor* b, const std::string& location) {
  if (a->device != b->device) kelto::ErrorMsg("Tensors in different devices", location);
  if (kelto::sameShape(a, b)) return;
  kelto::ErrorMsg("Tensors with different shape", location);
}

void checkCompatibility(Tensor* a, Tensor* b, Tensor* c, const std::string& location) {
  checkCompatibility(a, b, location);
  checkCompatibility(a, c, location);
}
