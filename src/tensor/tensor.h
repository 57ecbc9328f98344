#pragma once
// The engine's n-dimensional array handle: shape, row-major strides, element
// type, device and a shared reference to the typed element storage.
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tensor/tensor_dtype.h"

// The description of a tensor that creation and random routines take.
struct TensorToptions {
  int64_t dtype = 0;
  int64_t device = 0;
  std::vector<int64_t> shape;
  int64_t numel = 0;
  std::vector<int32_t> strides;
  int32_t ndim = 0;
};

class Tensor {
 public:
  static constexpr int kMaxDims = 19;

  // The default handle: no storage, no options record.
  Tensor();
  // Option code: dtype in bits 0..3, device slot in bits 4..7 (0 host, s GPU
  // code 999 + s). `host_data`, when given, holds `numel` elements of the dtype.
  Tensor(const std::vector<int64_t>& shape, const float* host_data, int option, const float* unused);
  Tensor(const std::vector<int64_t>& shape, int option);
  // Uninitialised, with the model's dtype on the model's device.
  Tensor(const std::vector<int64_t>& shape, Tensor* model);
  ~Tensor();
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  // The option code of a dtype on a device code.
  static int option_code(int64_t dtype, int64_t device);
  static void JungleInlegalShape(const std::vector<int64_t>& shape);
  // 0 host (0..999), 1 GPU (1000..9999), 2 unknown (10000 and above), -1 negative.
  static int getDeviceID(int64_t device);

  void updateDevice(int device);
  void updateShape(const std::vector<int64_t>& shape);
  void updateSize();
  void updateDtype(int64_t dtype);
  void updateStrides();

  int64_t Size() const { return numel; }
  std::vector<int64_t> getShape() const { return shape; }
  int isCPU() const { return device == 0 ? 1 : 0; }
  int isGPU() const { return (device >= 1000 && device <= 9999) ? 1 : 0; }
  bool isComplexType() const { return dtype == 8 || dtype == 9; }
  bool isFloatingType() const { return dtype == 6 || dtype == 7; }
  int64_t get_alloc_mem_size() const;
  void* getRawData() const;
  void setRawData(void* data);
  void FreeData();

  Tensor* clone_with_dtypes();
  Tensor* clone();

  // Sets a new shape in place (element count, strides and records follow);
  // the elements do not move.
  void reshape_(const std::vector<int64_t>& new_shape);

  void resize_firstdim(int n, float* buffer, float* unused, bool release);
  void updateData(float* buffer, float* unused, bool borrowed);
  void deleteData();

  // ---- device placement and moves (tensor_device.cpp)
  // In place: the storage's elements move to the host (code 0) or to GPU
  // `device` - 1000; the storage object stays the same.
  void toCPU(int64_t device = 0);
  void toGPU(int64_t device);
  // New tensors on the host or on a GPU with the same shape, dtype and elements.
  Tensor* CPU(int64_t device = 0);
  Tensor* GPU(int64_t device = 1000);
  void toDevice(int64_t device);
  // "CPU", "GPU" or "unknown".
  std::string getDeviceName() const;

  // ---- printing and inspection (tensor_print.cpp)

  // ---- copies, fills and element-type conversion (tensor_convert.cpp)
  bool isBoolType() const { return dtype == 0; }
  bool isIntegralType(bool includeBool) const { return (dtype >= 1 && dtype <= 5) || (includeBool && dtype == 0); }
  // A new tensor of `new_dtype` (a copy when the dtype is unchanged).
  Tensor* astype(int64_t new_dtype);
  // As astype, but with the tensor's own dtype and `copy` unset it returns the
  // tensor itself, which the caller must not delete.
  Tensor* toDtype(int64_t new_dtype, bool copy = false);
  // Writes this tensor's elements converted to `new_dtype` into `target`.
  void CopyToTargetWithDtype(Tensor* target, int64_t new_dtype, bool copy);
  template <typename T>
  void fill_with_dtypes_(T value);
  void fill_(float value);
  // A standard complex value into a complex64 or complex128 tensor.
  template <typename T>
  void fill_std_complex_pybind_(std::complex<T> value);

  // ---- shape manipulation, selection and broadcasting (tensor_core.cpp)

  // ---- creation, ranges and random tensors (tensor_create.cpp, tensor_generator.cpp)

  // ---- type promotion, comparison and logic (tensor_comparison.cpp)

  // ---- unary, tensor and scalar arithmetic (tensor_math.cpp)

  // ---- reductions, sorting, matrix products and norms (tensor_reduce.cpp, tensor_linalg.cpp)

  int64_t id = 0;
  bool is_view = false;
  int32_t device = 0;
  bool data_borrowed = false;
  int32_t ndim = 0;
  int64_t numel = 0;
  std::vector<int64_t> shape;
  std::vector<int32_t> strides;
  float* float_data = nullptr;
  int32_t gpu_index = -1000;
  std::shared_ptr<tensorT::Tensor_Dtype> storage;
  bool typed_storage = false;
  int64_t dtype = 0;
  bool constructing = true;
  std::shared_ptr<TensorToptions> options;

 private:
  void mirror_options();
  // Keeps the storage buffer at least as large as the recorded element count.
  void grow_storage_to_numel();
  // Whether the legacy buffer came from the host pool (it is released the way
  // it was taken, whatever the switch says at release time).
  bool float_data_pooled_ = false;
};

// Same device and same shape, else raises with the caller's location.
void checkCompatibility(Tensor* a, Tensor* b, const std::string& location);
void checkCompatibility(Tensor* a, Tensor* b, Tensor* c, const std::string& location);
