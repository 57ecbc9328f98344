// GPU losses: softmax and binary cross-entropy and the negative
// log-likelihood, with their gradients, over the host kernels' row and
// element formulas (nn_element_functions.h). The cross-entropy sums run in
// the host's blocked order over the host's terms; the NLL loss is summed by
// one thread in the host's order. So both devices give the same bits, and no
// float sum depends on the order in which threads run. NLL labels are checked
// on the host and binary cross-entropy predictions on the GPU, with the host
// kernels' messages, before anything is summed.
#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/nn/last_axis_rows.h"
#include "hardware/elementwise/nn_element_functions.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_lines.cuh"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "hardware/gpu/gpu_runtime.h"
#include "hardware/gpu/gpu_tensor.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// The element math of the argument's precision, kept out of the global scope.
namespace el = kelto::element;

using kelto::gpu::thread_index;

template <typename T>
T* data(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// code 7 runs double precision, every other code single precision.
template <typename F>
void on_loss_dtype(int64_t code, F&& f) {
  if (code == kelto::kFloat64) return f(kelto::type_tag<double>{});
  f(kelto::type_tag<float>{});
}

// ---- softmax cross-entropy: the host's rows along the last axis, one thread
// per row

template <typename T>
__global__ void gpu_softmax_cross_entropy_templates_kernel(T* logits, T* log_prob, LastAxisRows rows) {
  const uint64_t j = thread_index();
  if (static_cast<int64_t>(j) >= rows.R) return;
  el::log_softmax_row(logits, log_prob, rows.start(static_cast<int64_t>(j)), rows.st, rows.K);
}

// The target-weighted log-probabilities of row j, the host's.
template <typename T>
struct WeightedRowTerm {
  const int64_t* target;
  const T* log_prob;
  LastAxisRows rows;
  __host__ __device__ T operator()(int64_t j, int64_t) const {
    return el::weighted_row_sum(target, log_prob, rows.start(j), rows.st, rows.K);
  }
};

// The loss from the summed terms: their negated sum over the divisor.
template <typename T>
__global__ void gpu_negated_mean_kernel(T* result, int64_t divisor) {
  result[0] = -result[0] / static_cast<T>(divisor);
}

// result[0] = -(the blocked sum of term(i), i < n) / divisor.
template <typename T, typename Term>
void negated_mean_of_terms(const Term& term, int64_t n, int64_t divisor, Tensor* result) {
  constexpr int64_t code = std::is_same_v<T, double> ? kelto::kFloat64 : kelto::kFloat32;
  kelto::gpu::line_sums<T>(ReduceLines{1, n, 1}, term, data<T>(result), result->device, code);
  kelto::gpu::gpu_launch(gpu_negated_mean_kernel<T>, dim3(1), dim3(1), data<T>(result), divisor);
}

template <typename T>
__global__ void gpu_softmax_cross_entropy_backward_templates_kernel(int64_t* target, T* logits, T* g, T* grad,
                                                                    LastAxisRows rows, int64_t batch) {
  const uint64_t j = thread_index();
  if (static_cast<int64_t>(j) >= rows.R) return;
  const int64_t base = rows.start(static_cast<int64_t>(j));
  el::softmax_minus_target_row(target, logits, grad, base, rows.st, rows.K);
  for (int64_t k = 0; k < rows.K; ++k) {
    const int64_t p = base + k * rows.st;
    grad[p] = el::softmax_cross_entropy_gradient(grad[p], g[0], static_cast<T>(batch));
  }
}

// ---- binary cross-entropy

// The log terms of element i, the host's.
template <typename T>
struct BinaryEntropyTerm {
  const T* target;
  const T* prediction;
  __host__ __device__ T operator()(int64_t i, int64_t) const {
    return el::binary_entropy_term(target[i], prediction[i]);
  }
};

// 1 for a prediction outside [0, 1] (a NaN is inside, as on the host).
template <typename T>
struct OutsideUnitInterval {
  const T* prediction;
  __host__ __device__ int64_t operator()(int64_t i, int64_t) const {
    return prediction[i] < T(0) || prediction[i] > T(1) ? 1 : 0;
  }
};

// The host kernel's refusal, raised before anything is summed.
template <typename T>
void check_probabilities(Tensor* prediction) {
  const int64_t n = prediction->numel;
  const kelto::gpu::PoolScratch outside(prediction->device, 1, kelto::kInt64);
  kelto::gpu::line_sums<int64_t>(ReduceLines{1, n, 1}, OutsideUnitInterval<T>{data<T>(prediction)},
                                 outside.as<int64_t>(), prediction->device, kelto::kInt64);
  int64_t count = 0;
  DevMem2HostMem(&count, outside.as<int64_t>(), sizeof(count), prediction->gpu_index);
  if (count != 0) kelto::ErrorMsg("all elements of input should be between 0 and 1");
}

template <typename T>
__global__ void gpu_binary_cross_entropy_backward_templates_kernel(T* target, T* prediction, T* g, T* grad, int64_t n) {
  const int64_t i = thread_index();
  if (i >= n) return;
  grad[i] = el::binary_entropy_gradient(target[i], prediction[i], g[0], static_cast<T>(n));
}

// ---- negative log-likelihood of [N, C, P] log-probabilities (P = 1 for
// rank 2, the product of the trailing extents otherwise), as the host takes it

struct NllGeometry {
  int64_t N, C, P;
};

NllGeometry nll_geometry(Tensor* input) {
  int64_t P = 1;
  for (int d = 2; d < input->ndim; ++d) P *= input->shape[d];
  return {input->shape[0], input->shape[1], P};
}

// Every label must be a class below C, as on the host.
void check_labels(Tensor* target, int64_t C) {
  std::vector<int64_t> labels(static_cast<size_t>(target->numel));
  if (!labels.empty())
    DevMem2HostMem(labels.data(), target->getRawData(), target->get_alloc_mem_size(), target->gpu_index);
  for (int64_t label : labels) {
    if (label < 0 || label >= C) kelto::ErrorMsg("label should not be out of bounds.");
  }
}

// One thread adds the labelled entries in the host's order, so the loss has
// the host's bits.
template <typename T>
__global__ void gpu_nll_loss_kernel(int64_t* target, T* input, T* result, int64_t N, int64_t C, int64_t P) {
  result[0] = el::nll_mean(target, input, N, C, P);
}

// Every entry of the gradient, the labelled and the others, as the host
// writes it.
template <typename T>
__global__ void gpu_nll_loss_grad_kernel(T* grad, T* g, int64_t* target, int64_t N, int64_t C, int64_t P, int64_t n) {
  const uint64_t i = thread_index();
  if (static_cast<int64_t>(i) >= n) return;
  const int64_t e = static_cast<int64_t>(i), s = e % P, c = (e / P) % C, sample = e / (P * C);
  const T entry = target[sample * P + s] == c ? T(-1) : T(0);
  grad[e] = el::nll_gradient(entry, g[0], static_cast<T>(N * P));
}

}  // namespace

void gpu_nll_loss_nd_forward_templates(Tensor* target, Tensor* input, Tensor* result) {
  cudaSetDevice(input->gpu_index);
  const NllGeometry geo = nll_geometry(input);
  check_labels(target, geo.C);
  on_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::gpu_launch(gpu_nll_loss_kernel<T>, dim3(1), dim3(1), data<int64_t>(target), data<T>(input),
                           data<T>(result), geo.N, geo.C, geo.P);
  });
}

void gpu_nll_loss_nd_backward_templates(Tensor* target, Tensor* input, Tensor* g, Tensor* grad) {
  cudaSetDevice(input->gpu_index);
  const NllGeometry geo = nll_geometry(input);
  check_labels(target, geo.C);
  if (grad->numel == 0) return;
  on_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_fitted(gpu_nll_loss_grad_kernel<T>, grad->numel, data<T>(grad), data<T>(g),
                              data<int64_t>(target), geo.N, geo.C, geo.P, grad->numel);
  });
}

void gpu_softmax_cross_entropy_templates(Tensor* target, Tensor* logits, Tensor* result) {
  cudaSetDevice(target->gpu_index);
  const LastAxisRows rows(logits);
  on_loss_dtype(logits->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    std::unique_ptr<Tensor> log_prob(Tensor::zeros_with_dtypes(logits->shape, logits->device, logits->dtype));
    if (rows.R > 0) {
      kelto::gpu::launch_fitted(gpu_softmax_cross_entropy_templates_kernel<T>, rows.R, data<T>(logits),
                                data<T>(log_prob.get()), rows);
    }
    negated_mean_of_terms<T>(WeightedRowTerm<T>{data<int64_t>(target), data<T>(log_prob.get()), rows}, rows.R,
                             logits->shape[0], result);
  });
}

void gpu_softmax_cross_entropy_backward_templates(Tensor* target, Tensor* logits, Tensor* g, Tensor* grad) {
  cudaSetDevice(target->gpu_index);
  const LastAxisRows rows(target);
  if (rows.R == 0) return;
  on_loss_dtype(logits->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_fitted(gpu_softmax_cross_entropy_backward_templates_kernel<T>, rows.R, data<int64_t>(target),
                              data<T>(logits), data<T>(g), data<T>(grad), rows, target->shape[0]);
  });
}

void gpu_binary_cross_entropy_forward_templates(Tensor* target, Tensor* prediction, Tensor* result) {
  cudaSetDevice(target->gpu_index);
  const int64_t n = target->numel;
  on_loss_dtype(prediction->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    check_probabilities<T>(prediction);
    negated_mean_of_terms<T>(BinaryEntropyTerm<T>{data<T>(target), data<T>(prediction)}, n, n, result);
  });
}

void gpu_binary_cross_entropy_backward_templates(Tensor* target, Tensor* prediction, Tensor* g, Tensor* grad) {
  cudaSetDevice(target->gpu_index);
  on_loss_dtype(prediction->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    kelto::gpu::launch_fitted(gpu_binary_cross_entropy_backward_templates_kernel<T>, target->numel, data<T>(target),
                              data<T>(prediction), data<T>(g), data<T>(grad), target->numel);
  });
}
