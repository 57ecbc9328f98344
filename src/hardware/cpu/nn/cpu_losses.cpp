/*
 * Computes the binary cross-entropy, softmax cross-entropy and negative log-likelihood losses on
 * the host, with their gradients. The entry points turn the dtype code into a C++ type and hand
 * raw pointers and extents to a typed kernel, which takes its formulas from the shared element
 * functions. A forward kernel reduces to one number in result[0]; a backward kernel fills a
 * gradient laid out like the input and scales it by the first element of out_grad. Label kernels
 * exist for ranks 2 and 4, and the nd entry points bring other ranks to the second form through a
 * temporary reshape.
 */
#include "hardware/cpu/nn/cpu_losses.h"
#include "hardware/cpu/nn/last_axis_rows.h"
#include "hardware/cpu/nn/nll_four_axis_view.h"

#include <cstdint>
#include <vector>

#include "hardware/cpu/cpu_reduce_lines.h"
#include "hardware/elementwise/nn_element_functions.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/engine_threads.h"

namespace {

const char kSourcePath[] = "src/hardware/cpu/nn/cpu_losses";

// Calls f with an empty tag from which a generic lambda recovers T by decltype. The two codes
// differ, so f runs at most once; for another code it does not run and the result tensor keeps its
// old content.
template <typename F>
void dispatch_loss_dtype(int64_t code, F&& f) {
  if (code == kelto::kFloat64) f(kelto::type_tag<double>{});
  if (code == kelto::kFloat32) f(kelto::type_tag<float>{});
}

// The cast is unchecked: T has to match the element type the tensor really stores.
template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// ---- binary cross-entropy

template <typename T>
void cpu_binary_cross_entropy_templates_impl_naive(T* target, T* input, T* result, long long n) {
  const int32_t count = static_cast<int32_t>(n);
  // The whole input is checked before the sum starts, so a refused input leaves result untouched.
  for (int32_t i = 0; i < count; ++i)
    if (input[i] < T(0) || input[i] > T(1))
      kelto::ErrorMsg("all elements of input should be between 0 and 1",
                      kelto::file_location(kSourcePath, 205, "cpu_binary_cross_entropy_templates_impl_naive"));
  // The terms are log-likelihoods, at most zero, and the sign is turned once at the end. Targets 1
  // and 0 with inputs 0.5 and 0.5 give two terms of -0.693, and 1.386 / 2 = 0.693 is stored.
  const T sum = kelto::reduce_lines::parallel_blocked_sum<T>(
      count, [&](int64_t i) { return kelto::element::binary_entropy_term(target[i], input[i]); });
  result[0] = -sum / static_cast<T>(n);
}

// Overwrites grad element by element. Each iteration touches its own index alone, so the dynamic
// schedule cannot change the result. Unlike the forward kernel, it does not check the input range.
template <typename T>
void cpu_binary_cross_entropy_backward_templates_impl_naive(T* target, T* input, T* g, T* grad, long long n) {
  const T scale = g[0], count_t = static_cast<T>(n);
  const int64_t count = n;
#pragma omp parallel for schedule(dynamic, kelto::kChunkElements) num_threads(kelto::engine_threads_for(count))
  for (int64_t i = 0; i < count; ++i)
    grad[i] = kelto::element::binary_entropy_gradient(target[i], input[i], scale, count_t);
}

// ---- softmax cross-entropy: rows along the last axis (the row formulas are
// the GPU kernels', nn_element_functions.h)

template <typename T>
void cpu_softmax_cross_entropy_templates_impl_naive(long long* target, T* logits, T* result, Tensor* logits_tensor) {
  // The offsets come from the logits' shape and strides and also index target, so both need the
  // same layout. A contiguous [2, 3] tensor gives K = 3, R = 2, st = 1, and row 1 starts at 3.
  const LastAxisRows rows(logits_tensor);
  std::vector<T> log_prob(static_cast<size_t>(logits_tensor->numel), T(0));
  T* temp = log_prob.data();
  const int64_t R = rows.R;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(rows.K)) num_threads(kelto::engine_threads_for(R * rows.K))
  // Rows do not overlap, so threads write separate parts of temp. The loop's closing barrier
  // guarantees that all log-probabilities are there before the sum below reads them.
  for (int64_t j = 0; j < R; ++j) kelto::element::log_softmax_row(logits, temp, rows.start(j), rows.st, rows.K);
  // The row sums added in the blocked order, so the loss has the same bits
  // for every team size.
  const T sum = kelto::reduce_lines::parallel_blocked_sum<T>(
      R, [&](int64_t j) { return kelto::element::weighted_row_sum(target, temp, rows.start(j), rows.st, rows.K); });
  // The divisor is the first extent, not the number of rows: logits of shape [2, 5, 3] have 10
  // rows, yet the sum is divided by 2.
  result[0] = -sum / static_cast<T>(logits_tensor->shape[0]);
}

// Works in two passes over grad: the first stores softmax minus target for each row, the second
// rescales those values in place, so their order is fixed. The row geometry is the target's here,
// and logits and grad are addressed with the same offsets.
template <typename T>
void cpu_softmax_cross_entropy_backward_templates_impl_naive(long long* target, T* logits, T* g, T* grad,
                                                             Tensor* target_tensor) {
  const LastAxisRows rows(target_tensor);
  const int64_t R = rows.R;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(rows.K)) num_threads(kelto::engine_threads_for(R * rows.K))
  for (int64_t j = 0; j < R; ++j)
    kelto::element::softmax_minus_target_row(target, logits, grad, rows.start(j), rows.st, rows.K);
  const T scale = g[0], batch = static_cast<T>(target_tensor->shape[0]);
  for (int64_t i = 0; i < target_tensor->numel; ++i)
    grad[i] = kelto::element::softmax_cross_entropy_gradient(grad[i], scale, batch);
}

// ---- negative log-likelihood

void check_label(long long label, long long classes, const std::string& location) {
  // A label becomes an offset along the class axis, so label == classes is refused too; it would
  // land in the next sample's scores or past the end.
  if (label < 0 || label >= classes) kelto::ErrorMsg("label should not be out of bounds.", location);
}

// The sums and gradients are the GPU kernels' (nn_element_functions.h).
void check_labels(const long long* labels, long long count, long long classes, const std::string& location) {
  for (long long i = 0; i < count; ++i) check_label(labels[i], classes, location);
}

template <typename T>
void cpu_nll_loss_1d_templates_impl_naive(long long* labels, T* input, T* result, long long N, long long C) {
  // All labels pass the check before nll_mean uses them as indices.
  check_labels(labels, N, C, kelto::file_location(kSourcePath, 283, "cpu_nll_loss_1d_templates_impl_naive"));
  // The final 1 is the number of positions per sample, which makes this the one-position case of
  // the 2d loss.
  result[0] = kelto::element::nll_mean(labels, input, N, C, 1);
}

template <typename T>
void cpu_nll_loss_2d_templates_impl_naive(long long* labels, T* input, T* result, long long N, long long C,
                                          long long H, long long W) {
  const long long plane = H * W;
  check_labels(labels, N * plane, C,
               kelto::file_location(kSourcePath, 470, "cpu_nll_loss_2d_templates_impl_naive"));
  result[0] = kelto::element::nll_mean(labels, input, N, C, plane);
}

// Turns the -1 marks left by the backward kernels into the final gradient, in place and over all
// elements. positions is the number of labels, the count the mean runs over.
template <typename T>
void scale_gradient(T* grad, long long elements, T g, long long positions) {
  if (elements < 1) return;
  const T m = static_cast<T>(positions);
  for (long long i = 0; i < elements; ++i) grad[i] = kelto::element::nll_gradient(grad[i], g, m);
}

// The input values are not needed, since the gradient depends on the labels alone. Only the
// labelled elements are set and the rest are scaled as found, which is why grad has to start at
// zero. With C = 3, label 2 of sample 1 marks element 1 * 3 + 2 = 5.
template <typename T>
void cpu_nll_loss_1d_backward_templates_impl_naive(long long* labels, T*, T* out_grad, T* grad, long long N,
                                                   long long C) {
  for (long long n = 0; n < N; ++n) {
    // Labels are checked one by one here, so marks set before a refused label stay in grad,
    // unscaled.
    check_label(labels[n], C, "");
    grad[n * C + labels[n]] = T(-1);
  }
  scale_gradient(grad, N * C, out_grad[0], N);
}

template <typename T>
void cpu_nll_loss_2d_backward_templates_impl_naive(long long* labels, T*, T* out_grad, T* grad, long long N,
                                                   long long C, long long H, long long W) {
  const long long plane = H * W;
  for (long long n = 0; n < N; ++n)
    for (long long s = 0; s < plane; ++s) {
      const long long label = labels[n * plane + s];
      check_label(label, C, "");
      // Classes lie outside the plane in memory. With C = 3 and a 2 x 2 plane, sample 1, label 2,
      // position 3 gives (3 + 2) * 4 + 3 = 23, the last of 24 elements.
      grad[(n * C + label) * plane + s] = T(-1);
    }
  scale_gradient(grad, N * C * plane, out_grad[0], N * plane);
}


}  // namespace

void cpu_binary_cross_entropy_templates(Tensor* target, Tensor* input, Tensor* result) {
  dispatch_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The count is the target's, and target is read as the input's type, so both tensors need the
    // same dtype and size.
    cpu_binary_cross_entropy_templates_impl_naive<T>(data_of<T>(target), data_of<T>(input), data_of<T>(result),
                                                     target->numel);
  });
}

void cpu_binary_cross_entropy_backward_templates(Tensor* target, Tensor* input, Tensor* out_grad, Tensor* grad) {
  dispatch_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_binary_cross_entropy_backward_templates_impl_naive<T>(data_of<T>(target), data_of<T>(input),
                                                              data_of<T>(out_grad), data_of<T>(grad), target->numel);
  });
}

void cpu_softmax_cross_entropy_templates(Tensor* target, Tensor* logits, Tensor* result) {
  dispatch_loss_dtype(logits->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_softmax_cross_entropy_templates_impl_naive<T>(data_of<long long>(target), data_of<T>(logits),
                                                      data_of<T>(result), logits);
  });
}

void cpu_softmax_cross_entropy_backward_templates(Tensor* target, Tensor* logits, Tensor* out_grad, Tensor* grad) {
  dispatch_loss_dtype(logits->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The last argument supplies the row geometry and batch size, here from the target instead of
    // the logits.
    cpu_softmax_cross_entropy_backward_templates_impl_naive<T>(data_of<long long>(target), data_of<T>(logits),
                                                               data_of<T>(out_grad), data_of<T>(grad), target);
  });
}

void cpu_nll_loss_1d_templates(Tensor* target, Tensor* input, Tensor* result) {
  dispatch_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_nll_loss_1d_templates_impl_naive<T>(data_of<long long>(target), data_of<T>(input), data_of<T>(result),
                                            input->shape[0], input->shape[1]);
  });
}

void cpu_nll_loss_2d_templates(Tensor* target, Tensor* input, Tensor* result) {
  dispatch_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // Reads four extents, so a caller with another rank has to go through the nd entry point.
    cpu_nll_loss_2d_templates_impl_naive<T>(data_of<long long>(target), data_of<T>(input), data_of<T>(result),
                                            input->shape[0], input->shape[1], input->shape[2], input->shape[3]);
  });
}

void cpu_nll_loss_1d_backward_templates(Tensor* target, Tensor* input, Tensor* out_grad, Tensor* grad) {
  dispatch_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_nll_loss_1d_backward_templates_impl_naive<T>(data_of<long long>(target), data_of<T>(input),
                                                     data_of<T>(out_grad), data_of<T>(grad), input->shape[0],
                                                     input->shape[1]);
  });
}

void cpu_nll_loss_2d_backward_templates(Tensor* target, Tensor* input, Tensor* out_grad, Tensor* grad) {
  dispatch_loss_dtype(input->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    cpu_nll_loss_2d_backward_templates_impl_naive<T>(data_of<long long>(target), data_of<T>(input),
                                                     data_of<T>(out_grad), data_of<T>(grad), input->shape[0],
                                                     input->shape[1], input->shape[2], input->shape[3]);
  });
}

void cpu_nll_loss_nd_templates(Tensor* target, Tensor* input, Tensor* result) {
  if (input->ndim == 2) return cpu_nll_loss_1d_templates(target, input, result);
  if (input->ndim == 4) return cpu_nll_loss_2d_templates(target, input, result);
  // The named object has to live until the kernel returns, because its destructor restores the
  // shapes. An input [8, 10, 5] runs as N = 8, C = 10, H = 1, W = 5 with 40 labels.
  FourAxisView view(target, input);
  cpu_nll_loss_2d_templates(target, input, result);
}

void cpu_nll_loss_nd_backward_templates(Tensor* target, Tensor* input, Tensor* out_grad, Tensor* grad) {
  if (input->ndim == 2) return cpu_nll_loss_1d_backward_templates(target, input, out_grad, grad);
  if (input->ndim == 4) return cpu_nll_loss_2d_backward_templates(target, input, out_grad, grad);
  // grad keeps its own shape: the kernel takes the extents from input and uses only grad's data
  // pointer.
  FourAxisView view(target, input);
  cpu_nll_loss_2d_backward_templates(target, input, out_grad, grad);
}
