#pragma once
// The engine's n-dimensional array handle: shape, row-major strides, element
// type, device and a shared reference to the typed element storage.
#include <complex>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "tensor/device_codes.h"
#include "tensor/tensor_dtype.h"

class ReduceDescriptor2;
namespace kelto {
namespace utils {
struct AxisSelection;
}  // namespace utils
}  // namespace kelto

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
  int isCPU() const { return device == kelto::kHostDeviceCode ? 1 : 0; }
  int isGPU() const { return kelto::is_gpu_kind_code(device) ? 1 : 0; }
  bool isComplexType() const { return kelto::is_complex_dtype(dtype); }
  bool isFloatingType() const { return dtype == kelto::kFloat32 || dtype == kelto::kFloat64; }
  int64_t get_alloc_mem_size() const;
  // Raises for the default handle, which has no storage.
  void* getRawData() const;
  void setRawData(void* data);
  void FreeData();

  Tensor* clone_with_dtypes();
  Tensor* clone();

  // ---- write counting and aliases (tensor.cpp)
  // Every in-place write into the elements calls this once it has written.
  void mark_written() {
    if (storage) storage->version = ++storage->highest_version;
  }
  // The write count of the elements (0 for a handle without storage).
  int64_t write_version() const { return storage ? storage->version : 0; }
  // Writes `values` (this dtype and element count, on any device) into the elements and
  // sets their write count back to `version`, an earlier count: for a caller putting
  // back exactly the values the elements held at that count, so that what a graph
  // recorded then holds again while nothing recorded since does.
  void restore_written(Tensor* values, int64_t version);
  // A new handle over the same elements, with shape, dtype and device records of
  // its own: a later shape change or move of either leaves the other as it is.
  Tensor* alias();
  // Whether another handle shares the elements (exported NumPy views aside).
  bool shares_storage() const;

  // Sets a new shape in place (element count, strides and records follow);
  // the elements do not move.
  void reshape_(const std::vector<int64_t>& new_shape);

  void resize_firstdim(int n, float* buffer, float* unused, bool release);
  void updateData(float* buffer, float* unused, bool borrowed);
  void deleteData();

  // ---- device placement and moves (tensor_device.cpp)
  // In place: the storage's elements move to the host (code 0) or to GPU
  // `device` - 1000; the storage object stays the same.
  void toCPU(int64_t device = kelto::kHostDeviceCode);
  void toGPU(int64_t device);
  // New tensors on the host or on a GPU with the same shape, dtype and elements.
  Tensor* CPU(int64_t device = kelto::kHostDeviceCode);
  Tensor* GPU(int64_t device = kelto::kFirstGpuCode);
  void toDevice(int64_t device);
  // "CPU", "GPU" or "unknown".
  std::string getDeviceName() const;

  // ---- printing and inspection (tensor_print.cpp)
  // Writes the fixed-layout field dump to standard output.
  std::ostream& info();

  // ---- copies, fills and element-type conversion (tensor_convert.cpp)
  bool isBoolType() const { return dtype == kelto::kBool; }
  bool isIntegralType(bool includeBool) const {
    return (dtype >= kelto::kUint8 && dtype <= kelto::kInt64) || (includeBool && dtype == kelto::kBool);
  }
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
  // Copying forms return a new tensor; in-place forms keep the storage object.
  Tensor* reshape_templates(const std::vector<int>& shape);
  void reshape_inplace_templates(const std::vector<int>& shape);
  Tensor* reshape(const std::vector<int64_t>& shape);
  Tensor* squeeze_templates();
  Tensor* squeeze_templates(int axis);
  Tensor* squeeze_templates(const std::vector<int>& axes);
  void squeeze_inplace_templates();
  void squeeze_inplace_templates(int axis);
  void squeeze_inplace_templates(const std::vector<int>& axes);
  Tensor* unsqueeze_templates(int axis);
  void unsqueeze_inplace_templates(int axis);
  void unsqueeze_(int axis);
  static Tensor* unsqueezeImpl(Tensor* t, int axis);
  Tensor* unsqueeze(int axis);
  Tensor* flatten_templates(int start, int end);
  Tensor* flatten(int start, int end);
  void flatten_();
  static Tensor* flattenImpl(Tensor* t);
  static Tensor* flattenImplWithNdim(Tensor* t, int start, int end);
  Tensor* permute_templates(const std::vector<int>& dims);
  void permute_inplace_templates(const std::vector<int>& dims);
  Tensor* transpose_templates(const std::vector<int>& dims);
  void transpose_inplace_templates(const std::vector<int>& dims);
  // Reverses the axes.
  Tensor* transpose_templates();
  void transpose_inplace_templates();
  Tensor* swapaxis_templates(int a, int b);
  void swapaxis_inplace_templates(int a, int b);

  // One range text per axis, every axis kept.
  Tensor* select_templates(const std::vector<std::string>& ranges);
  void set_select_templates(const std::vector<std::string>& ranges, Tensor* value);
  // Index-list texts; axes selected by one integer are dropped from reads.
  Tensor* select_ndim_templates(const std::vector<std::string>& ranges);
  void set_select_ndim_templates(const std::vector<std::string>& ranges, Tensor* value);
  // Sets every selected element to `element` (one element of this dtype, in
  // host memory).
  void fill_select_ndim_templates(const std::vector<std::string>& ranges, const void* element);
  // The same with the selection already read, one per axis (`dropped` 1 for
  // an axis picked by a single integer).
  Tensor* select_axes(std::vector<kelto::utils::AxisSelection> axes, std::vector<int64_t> dropped);
  void set_select_axes(std::vector<kelto::utils::AxisSelection> axes, Tensor* value);
  void fill_select_axes(std::vector<kelto::utils::AxisSelection> axes, const void* element);
  // The positions `positions` (negative ones from the end) along `axis`,
  // every other axis whole: the axis is kept.
  Tensor* select_positions(int64_t axis, std::vector<int64_t> positions);
  Tensor* select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad);
  // Adds `grad` into this tensor at the selection (the selection gradient
  // gathered in place).
  void add_select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad);
  Tensor* set_select_ndim_grad_templates(const std::vector<std::string>& ranges, Tensor* grad);
  // K index tuples over M indexed axes, N contiguous elements each.
  Tensor* adv_indexing_templates(int K, int M, int N, std::vector<int64_t> mshape, std::vector<int32_t> strides,
                                 Tensor* indices, std::vector<int64_t> output_shape);
  Tensor* adv_indexing_grad_templates(int K, int M, int N, std::vector<int64_t> mshape,
                                      std::vector<int32_t> strides, Tensor* indices,
                                      std::vector<int64_t> ingrad_shape);
  void set_adv_indexing_templates(int K, int M, int N, std::vector<int64_t> mshape, std::vector<int32_t> strides,
                                  Tensor* indices, Tensor* value);
  Tensor* set_adv_indexing_grad_templates(int K, int M, int N, std::vector<int64_t> mshape,
                                          std::vector<int32_t> strides, Tensor* indices,
                                          std::vector<int64_t> out_shape);

  // Broadcasting always materialises the repeated elements.
  static Tensor* broadcast_to_templates(Tensor* x, const std::vector<int64_t>& shape);
  // Either entry may be the operand itself (equal shapes, or the larger side).
  static std::vector<Tensor*> broadcast_templates(Tensor* a, Tensor* b);
  static std::vector<Tensor*> broadcast(Tensor* a, Tensor* b);

  // ---- creation, ranges and random tensors (tensor_create.cpp, tensor_generator.cpp)
  static Tensor* empty(const std::vector<int64_t>& shape, int option);
  static Tensor* empty_with_dtypes(const std::vector<int64_t>& shape, int64_t device, int64_t dtype);
  static Tensor* empty_templates(const std::shared_ptr<TensorToptions>& options);
  static Tensor* empty_like(Tensor* t);
  static Tensor* zeros_with_dtypes(const std::vector<int64_t>& shape, int64_t device, int64_t dtype);
  static Tensor* zeros_templates(const std::shared_ptr<TensorToptions>& options);
  static Tensor* zeros_like(Tensor* t);
  static Tensor* zeros(const std::vector<int64_t>& shape, int option);
  static Tensor* ones_with_dtypes(const std::vector<int64_t>& shape, int64_t device, int64_t dtype);
  static Tensor* ones(const std::vector<int64_t>& shape, int option);
  static Tensor* ones_like(Tensor* t);
  // Instantiated for the ten element types; the value is converted to dtype.
  template <typename T>
  static Tensor* full_with_dtypes(const std::vector<int64_t>& shape, T value, int device, int64_t dtype);
  template <typename T>
  static Tensor* full_with_dtypes_std_complex_wrapper(const std::vector<int64_t>& shape, std::complex<T> value,
                                                      int device, int64_t dtype);
  // A tensor over an existing storage; the caller sets its fields.
  static Tensor* view_tensor(std::shared_ptr<tensorT::Tensor_Dtype> storage);
  Tensor* conj_with_templates();
  Tensor* triu_templates(int k);
  Tensor* tril_templates(int k);

  // Sequences accumulate in the element type of the result.
  static Tensor* arange(double start, double end, double step, int64_t device, int64_t dtype);
  static Tensor* range(double start, double end, double step, int64_t device, int64_t dtype);
  static Tensor* linspace(double start, double end, int steps, int64_t device, int64_t dtype);
  static Tensor* logspace(float start, float end, int steps, float base, int64_t device, int64_t dtype);
  static Tensor* eye(int rows, int offset, int device, int64_t dtype);
  // A vector onto diagonal k of a square matrix, or diagonal k of a matrix.
  Tensor* diag_templates(int k);
  void diagImpl_2dim(Tensor* input, Tensor* output, int k);

  static Tensor* randu_with_dtype(const std::vector<int64_t>& shape, float low, float high, int device,
                                  int64_t dtype);
  static Tensor* randn_with_dtype(const std::vector<int64_t>& shape, float mean, float std, int device,
                                  int64_t dtype);
  void fill_rand_uniform_inplace_templates(float v);
  void fill_rand_uniform_withbound_inplace_templates(float low, float high);
  void fill_rand_signed_uniform_inplace_templates(float v);
  void fill_rand_binary_inplace_templates(float p);
  void fill_rand_normal_inplace_templates(float mean, float std, bool fast_math);
  // Distinct category indices per row of weights (int64).
  static Tensor* multinomial_templates(Tensor* probs, int num_samples);

  // ---- type promotion, comparison and logic (tensor_comparison.cpp)
  // Truth tests of the whole tensor (complex: either part counts).
  bool all_dtypes();
  bool any_dtypes();
  // int64 [count, ndim] coordinates of the non-zero elements (NaN counts).
  Tensor* nonzero_dtypes();
  // New bool tensors of this tensor's shape on its device. Nothing broadcasts:
  // the operands of a comparison or logical operator share shape and device.
  Tensor* isfinite_with_dtypes();
  Tensor* isinf_with_dtypes();
  Tensor* isnan_with_dtypes();
  Tensor* isneginf_with_dtype();
  Tensor* isposinf_with_dtype();
  Tensor* logical_not_with_dtypes();
  Tensor* logical_and_templates(Tensor* other);
  Tensor* logical_or_with_dtypes(Tensor* other);
  Tensor* logical_xor_with_dtypes(Tensor* other);
  // Compared in the promoted dtype; the orderings refuse complex operands.
  Tensor* greater_with_dtypes(Tensor* other);
  Tensor* greater_equal_with_dtypes(Tensor* other);
  Tensor* less_with_dtypes(Tensor* other);
  Tensor* less_equal_with_types(Tensor* other);
  Tensor* equal_with_types(Tensor* other);
  Tensor* not_equal_with_types(Tensor* other);

  // ---- unary, tensor and scalar arithmetic (tensor_math.cpp)
  // New-tensor unary forms. exp, log, the trigonometric and hyperbolic
  // functions, sqrt and reciprocal compute bool and integer tensors in float32.
  Tensor* abs_templates();
  Tensor* ceil_templates();
  Tensor* floor_templates();
  Tensor* round_templates();
  Tensor* exp_templates();
  Tensor* log_templates();
  Tensor* sin_templates();
  Tensor* sinh_templates();
  Tensor* asin_templates();
  Tensor* cos_templates();
  Tensor* cosh_templates();
  Tensor* acos_templates();
  Tensor* tan_templates();
  Tensor* tanh_templates();
  Tensor* atan_templates();
  Tensor* sqrt_templates();
  Tensor* reciprocal_templates();
  Tensor* square_templates();
  Tensor* pow_templates(float exponent);
  Tensor* neg_templates();
  Tensor* sign_templates();
  // float64 stays float64, every other dtype is clamped as float32.
  Tensor* clamp_templates(float min, float max);
  // bool becomes int64, every other dtype is kept.
  Tensor* clamp_templates(int min, int max);
  void sqrt_inplace_templates();
  void reciprocal_inplace_templates();
  void neg_inplace_templates();
  void pow_inplace_templates(float exponent);
  void clamp_inplace_templates(float min, float max);
  void clamp_inplace_templates(int min, int max);
  // Called on the forward input: out_grad where min <= x <= max, else 0.
  Tensor* clamp_grad_templates(Tensor* out_grad, float min, float max);
  // Called on the forward result: out_grad · conj(1 + y²) for y = tan(x),
  // out_grad / (2 · conj(y)) for y = sqrt(x).
  Tensor* tan_grad_templates(Tensor* out_grad);
  Tensor* sqrt_grad_templates(Tensor* out_grad);
  // Native forms that keep the dtype: in place, on a clone, or (in, out).
  void abs_();
  void ceil_();
  void floor_();
  void exp_();
  void log_();
  void cos_();
  void cosh_();
  Tensor* abs();
  Tensor* ceil();
  Tensor* floor();
  Tensor* exp();
  Tensor* log();
  Tensor* cos();
  Tensor* cosh();
  static void abs(Tensor* in, Tensor* out);
  static void ceil(Tensor* in, Tensor* out);
  static void floor(Tensor* in, Tensor* out);
  static void exp(Tensor* in, Tensor* out);
  static void log(Tensor* in, Tensor* out);
  static void cos(Tensor* in, Tensor* out);
  static void cosh(Tensor* in, Tensor* out);
  void sqr_inplace_templates();
  void square_inplace_templates();
  Tensor* sqr();
  static void sqr(Tensor* in, Tensor* out);

  // Tensor with tensor: operands of one shape and device, promoted by the
  // tensor-with-tensor table (true division by the division table). The
  // in-place forms keep this tensor's dtype and refuse promotions it cannot hold.
  Tensor* add_tensor_templates(Tensor* other);
  Tensor* sub_tensor_templates(Tensor* other);
  Tensor* mult_tensor_templates(Tensor* other);
  Tensor* div_tensor_templates(Tensor* other);
  void add_tensor_inplace_templates(Tensor* other);
  void sub_tensor_inplace_templates(Tensor* other);
  void mult_tensor_inplace_templates(Tensor* other);
  void div_tensor_inplace_templates(Tensor* other);
  // The sum of the list in the first tensor's dtype (this tensor is not used).
  Tensor* add_tensors_list_templates(const std::vector<Tensor*>& tensors);
  static Tensor* minimum_templates(Tensor* a, Tensor* b);
  static Tensor* maximum_templates(Tensor* a, Tensor* b);
  static Tensor* element_pow_templates(Tensor* base, Tensor* exponent);

  // Tensor with scalar, promoted by the tensor-with-scalar table from the
  // scalar's static type. Instantiated for the ten scalar types.
  template <typename S>
  void add_scalar_inplace_templates(S value);
  template <typename S>
  void sub_scalar_inplace_templates(S value);
  template <typename S>
  void mult_scalar_inplace_templates(S value);
  template <typename S>
  void div_scalar_inplace_templates(S value);
  template <typename S>
  Tensor* add_scalar_templates(S value);
  template <typename S>
  Tensor* sub_scalar_templates(S value);
  template <typename S>
  Tensor* mult_scalar_templates(S value);
  template <typename S>
  Tensor* div_scalar_templates(S value);
  // Standard complex values, as the engine's complex of the same precision.
  template <typename T>
  void add_scalar_inplace_templates_std_complex_wrapper(std::complex<T> value);
  template <typename T>
  void sub_scalar_inplace_templates_std_complex_wrapper(std::complex<T> value);
  template <typename T>
  void mult_scalar_inplace_templates_std_complex_wrapper(std::complex<T> value);
  template <typename T>
  void div_scalar_inplace_templates_std_complex_wrapper(std::complex<T> value);
  template <typename T>
  Tensor* add_scalar_templates_std_complex_wrapper(std::complex<T> value);
  template <typename T>
  Tensor* sub_scalar_templates_std_complex_wrapper(std::complex<T> value);
  template <typename T>
  Tensor* mult_scalar_templates_std_complex_wrapper(std::complex<T> value);
  template <typename T>
  Tensor* div_scalar_templates_std_complex_wrapper(std::complex<T> value);

  // ---- reductions, sorting, matrix products and norms (tensor_reduce.cpp, tensor_linalg.cpp)
  // Whole-tensor forms give 0-d results; axis forms reduce exactly one axis
  // (sum: any number) and shape the result as the reduction descriptor does.
  Tensor* max_templates();
  Tensor* max_templates(std::vector<int> axes, bool keepdims);
  static Tensor* max_templates(Tensor* t);
  Tensor* min_dtypes();
  Tensor* min_dtypes(std::vector<int> axes, bool keepdims);
  static Tensor* min_dtypes(Tensor* t);
  static void min_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
  // The flat index of the first maximum (minimum); the axis forms give int32
  // positions along the axis.
  int64_t argmax_dtypes();
  Tensor* argmax_dtypes(std::vector<int> axes, bool keepdims);
  static int64_t argmax_dtypes(Tensor* t);
  static void argmax_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
  int64_t argmin_dtypes();
  Tensor* argmin_dtypes(std::vector<int> axes, bool keepdims);
  static int64_t argmin_dtypes(Tensor* t);
  static void argmin_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd);
  // Bool and integer inputs are summed into int64.
  Tensor* sum_templates();
  Tensor* sum_templates(std::vector<int> axes, bool keepdims);
  Tensor* mean_templates();
  Tensor* mean_templates(std::vector<int> axes, bool keepdims);
  Tensor* median_templates();
  Tensor* median_templates(std::vector<int> axes, bool keepdims);
  // Complex inputs give real results.
  Tensor* std_templates(bool unbiased);
  Tensor* std_templates(std::vector<int> axes, bool keepdims, bool unbiased);
  Tensor* var_templates(bool unbiased);
  Tensor* var_templates(std::vector<int> axes, bool keepdims, bool unbiased);
  // Sorts (or gives the int64 positions that sort) every line along `axis`,
  // which is not wrapped, or all elements as one sequence.
  Tensor* reduced_sort_templates(int axis, bool descending, bool stable);
  Tensor* reduced_argsort_templates(int axis, bool descending, bool stable);
  Tensor* sort_all_templates(bool descending, bool stable);
  Tensor* argsort_all_templates(bool descending, bool stable);

  // C = op(A)·op(B) for 2-D, 3-D (batched) and 4-D operands; C is supplied.
  static void mult2D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C, int accumulate);
  static void bmm_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C);
  static void matmul4D_templates(Tensor* A, int transA, Tensor* B, int transB, Tensor* C);
  // The sum of diagonal k (of all elements for a 1-D tensor) and its gradient.
  Tensor* trace_templates(int k);
  static Tensor* trace_grad_templates(Tensor* ograd, std::vector<int64_t> shape, int k);
  // Euclidean norm of all elements; along an axis, [norm, sum of squares].
  Tensor* l2_norm_templates();
  std::vector<Tensor*> l2_norm_templates(int axis, bool keepdims);
  Tensor* l2_norm_grad_templates(Tensor* out_grad, Tensor* reduce_square_sum, int axis);
  Tensor* flip_templates(std::vector<int>& axes);

  int64_t id = 0;
  bool is_view = false;
  int32_t device = kelto::kHostDeviceCode;
  bool data_borrowed = false;
  int32_t ndim = 0;
  int64_t numel = 0;
  std::vector<int64_t> shape;
  std::vector<int32_t> strides;
  float* float_data = nullptr;
  int32_t gpu_index = kelto::gpu_index_of(kelto::kHostDeviceCode);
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
