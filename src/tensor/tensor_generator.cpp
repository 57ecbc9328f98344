// Random tensors of Tensor: uniform and normal creators and the in-place
// random fills, on the host or a GPU.
#include <memory>

#include "hardware/cpu/cpu_generator.h"
#include "hardware/gpu/gpu_create.h"
#include "memory/random.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/profile.h"

namespace {

// Both creators call this before they allocate, so a refused dtype throws with no tensor to clean
// up.
void check_random_dtype(int64_t dtype) {
  if (!kelto::is_floating_or_complex_dtype(dtype)) kelto::ErrorMsg("randu only support float or complex as dtype.");
}

}  // namespace

Tensor* Tensor::randu_with_dtype(const std::vector<int64_t>& shape_in, float low, float high, int device_code,
                                 int64_t dtype_code) {
  check_random_dtype(dtype_code);
  // The unique_ptr owns the tensor until release(), so a fill that throws does not leak it.
  std::unique_ptr<Tensor> t(empty_with_dtypes(shape_in, device_code, dtype_code));
  // The comparison is exact: only the bounds 0 and 1 take the single-argument fill. A range of 0
  // to 2, for example, goes through the bounded fill.
  if (low == 0 && high == 1) {
    t->fill_rand_uniform_inplace_templates(1);
  } else {
    t->fill_rand_uniform_withbound_inplace_templates(low, high);
  }
  return t.release();
}

Tensor* Tensor::randn_with_dtype(const std::vector<int64_t>& shape_in, float mean, float std, int device_code,
                                 int64_t dtype_code) {
  check_random_dtype(dtype_code);
  std::unique_ptr<Tensor> t(empty_with_dtypes(shape_in, device_code, dtype_code));
  t->fill_rand_normal_inplace_templates(mean, std, false);
  return t.release();
}

// On a GPU this shares its kernel with the bounded fill: here the bounds are fixed at 0 and 1 and
// v is the last argument, while the bounded fill passes its own bounds and 1.
void Tensor::fill_rand_uniform_inplace_templates(float v) {
  if (isCPU()) {
    cpu_rand_uniform_templates_impl(this, v);
  } else if (isGPU()) {
    gpu_rand_uniform_templates_impl(this, 0, 1, v);
  }
  // The write is counted after the fill returns, so a fill that throws leaves the count as it was.
  mark_written();
}

void Tensor::fill_rand_uniform_withbound_inplace_templates(float low, float high) {
  if (isCPU()) {
    cpu_rand_uniform_with_bound_templates_impl(this, low, high);
  } else if (isGPU()) {
    gpu_rand_uniform_templates_impl(this, low, high, 1);
  }
  mark_written();
}

void Tensor::fill_rand_signed_uniform_inplace_templates(float v) {
  if (isCPU()) {
    cpu_rand_signed_uniform_templates(this, v);
  } else if (isGPU()) {
    gpu_rand_signed_uniform_templates(this, v);
  }
  mark_written();
}

void Tensor::fill_rand_binary_inplace_templates(float p) {
  if (isCPU()) {
    cpu_rand_binary_templates(this, p);
  } else if (isGPU()) {
    gpu_rand_binary_templates(this, p);
  }
  mark_written();
}

// The unnamed bool is ignored. Unlike the other fills, the kernels get the raw buffer and the
// options instead of the tensor, so they have no handle through which to count the write; that
// happens here.
void Tensor::fill_rand_normal_inplace_templates(float mean, float std, bool) {
  const uint64_t start = profile_now_us();
  if (isCPU()) {
    cpu_randn_templates_impl(getRawData(), options, mean, std);
  } else if (isGPU()) {
    gpu_randn_templates_impl(getRawData(), options, mean, std);
  }
  mark_written();
  // Both profile counters change only after a completed fill, so the accumulated time and the
  // number of calls stay in step.
  prof_fill_rand_normal_time += profile_now_us() - start;
  prof_fill_rand_normal_calls += 1;
}
