/*
 * Computes grouped 2D convolution and transposed convolution, with their input, weight and bias
 * gradients, by unfolding one sample at a time into a column workspace and doing the rest as
 * matrix products. The entry points choose the element type from a dtype code and pass the
 * descriptor to a templated body, which reads sizes, tensors and workspace from it. Outputs and
 * input gradients are computed per sample, while weight gradients go through partial sums that are
 * merged in a fixed order. The workspace belongs to the descriptor, so two calls on the same
 * descriptor must not run at once.
 */
#include "hardware/cpu/nn/cpu_conv.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "hardware/cpu/cpu_linalg.h"
#include "hardware/cpu/nn/cpu_im2col.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/engine_threads.h"
#include "utils/region_errors.h"

namespace {

using complex_scalar::complex;

// The dispatcher returns false for a code it has no type for; f hasn't done any work then, and the
// message is reported.
template <typename F>
void dispatch_conv_dtype(int64_t code, const std::string& message, F&& f) {
  if (!kelto::dispatch_floating_dtype(code, f)) kelto::ErrorMsg(message);
}

// The tensor must exist, as the pointer is used without a test, and T must be its real element
// type.
template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// Complex values are summed part by part, so the loops below can be written once for real and
// complex types.
template <typename T>
void add_to(T& target, const T& value) {
  if constexpr (std::is_arithmetic_v<T>) {
    target += value;
  } else {
    target.real += value.real;
    target.imag += value.imag;
  }
}

// One sample's unfolding geometry: image extents plus the record's window.
struct Unfold {
  int64_t channels, height, width;
  int kr, kc, pr, pc, sr, sc, dr, dc;

  // Works for both descriptor types, as they use the same field names. The image extents are
  // separate arguments because a convolution unfolds its input while a transposed convolution
  // folds its output. Padding is taken from pads[0] and pads[2] alone.
  template <typename Desc>
  static Unfold of(const Desc* d, int64_t channels, int64_t height, int64_t width) {
    return {channels,         height,     width,      d->_kernal_rows,     d->_kernal_cols,    d->pads[0],
            d->pads[2],       d->_rows_strides,       d->_cols_strides,    d->dilation_rate[0], d->dilation_rate[1]};
  }
  template <typename T>
  void im2col(const T* image, T* columns) const {
    cpu_im2col_kernel<T>(image, channels, height, width, kr, kc, pr, pc, sr, sc, dr, dc, columns);
  }
  template <typename T>
  void col2im(const T* columns, T* image) const {
    cpu_col2im_kernel<T>(columns, channels, height, width, kr, kc, pr, pc, sr, sc, dr, dc, image);
  }
};

// ---- the batch loops

// Runs body(task, columns) for tasks 0..tasks-1 over the engine's team, each
// thread with a column workspace of its own: the record's one-sample
// workspace on the first thread, fresh ones on the others. `work` (elements
// unfolded in all) keeps small batches on the calling thread. Inside the team
// each product runs on its thread (row_major_gemm stays serial within a
// parallel region); a lone task keeps the product's own team.
template <typename T, typename Body>
void for_each_task(Tensor* workspace, int64_t tasks, int64_t work, Body&& body) {
  T* record = data_of<T>(workspace);
  // Length of one thread's workspace, so the record's tensor must be large enough for the columns
  // of a whole sample, all groups included.
  const int64_t size = workspace->numel;
  // Asked for at its real size, no larger than the tasks (see for_chunks).
  const int team = tasks > 1 && work >= kelto::kSerialElementLimit
                       ? kelto::team_that_can_start(static_cast<int>(std::min<int64_t>(kelto::engine_team_cap(), tasks)))
                       : 1;
  if (team <= 1) {
    for (int64_t t = 0; t < tasks; ++t) body(t, record);
    return;
  }
  // The other threads' workspaces come from the host pool, which keeps freed
  // blocks: a fresh system allocation of this size would be mapped and zeroed
  // page by page on every call.
  const std::unique_ptr<Tensor> extra(
      new Tensor({(team - 1) * size}, Tensor::option_code(workspace->dtype, workspace->device)));
  // Thread 0 keeps the record's workspace, so thread t starts at (t - 1) * size: with a team of 4,
  // thread 3 uses the block from 2 * size to 3 * size.
  T* others = data_of<T>(extra.get());
  kelto::RegionErrors errors;
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
  for (int64_t t = 0; t < tasks; ++t) {
    // An exception must not leave an OpenMP region, so each task runs inside the collector and the
    // error is raised again after the loop.
    errors.run([&] {
      const int thread = omp_get_thread_num();
      body(t, thread == 0 ? record : others + (thread - 1) * size);
    });
  }
  errors.rethrow();
}

template <typename T, typename Body>
void for_each_sample(Tensor* workspace, int64_t samples, Body&& body) {
  // The body is called from several threads at once, so it may write only to its own columns and
  // to memory belonging to sample n.
  for_each_task<T>(workspace, samples, samples * workspace->numel, body);
}

// Adds the sum over samples of the terms term(n, columns, target, accumulate)
// writes (overwriting target, or adding to it when accumulate is set) to
// `grad`. The batch is cut into a number of runs fixed by its size alone; each
// run sums its samples in order into a partial of its own and the partials are
// added in run order, so the result is the same for every team size.
template <typename T, typename Term>
void sum_over_samples(Tensor* workspace, int64_t samples, T* grad, int64_t grad_count, Term&& term) {
  // Never more runs than samples, so no run is empty and each partial gets written.
  const int64_t runs = std::min<int64_t>(samples, kelto::kEngineTeamSize);
  if (runs <= 1) {
    // A single run needs no partial: its terms are added straight onto what grad already holds.
    for (int64_t n = 0; n < samples; ++n) term(n, data_of<T>(workspace), grad, true);
    return;
  }
  std::unique_ptr<T[]> partials(new T[static_cast<size_t>(runs * grad_count)]);
  for_each_task<T>(workspace, runs, samples * workspace->numel, [&](int64_t run, T* columns) {
    // Splits the samples without gaps or overlaps. Ten samples in 4 runs give the bounds 0, 2, 5,
    // 7 and 10, so runs of 2, 3, 2 and 3 samples.
    const int64_t begin = samples * run / runs, end = samples * (run + 1) / runs;
    // A run's first sample overwrites its partial, since new T[] doesn't clear plain float types;
    // the later ones add to it.
    for (int64_t n = begin; n < end; ++n) term(n, columns, partials.get() + run * grad_count, n != begin);
  });
  const T* p = partials.get();
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(runs)) num_threads(kelto::engine_threads_for(runs * grad_count))
  for (int64_t i = 0; i < grad_count; ++i) {
    // The parallel loop is over gradient elements, so each sum is formed by one thread in run
    // order and reaches grad in a single addition.
    T total = p[i];
    for (int64_t run = 1; run < runs; ++run) add_to(total, p[run * grad_count + i]);
    add_to(grad[i], total);
  }
}

// Adds bias[c] to every element of channel c of a [N, C, rows, cols] output.
template <typename T>
void add_per_channel(Tensor* out_tensor, const T* bias) {
  T* out = data_of<T>(out_tensor);
  const int64_t N = out_tensor->shape[0], channels = out_tensor->shape[1];
  const int64_t plane = out_tensor->shape[2] * out_tensor->shape[3];
#pragma omp parallel for schedule(dynamic, 1) num_threads(kelto::engine_threads_for(N * channels * plane))
  for (int64_t n = 0; n < N; ++n)
    for (int64_t c = 0; c < channels; ++c) {
      // Channel planes lie one after the other: with 3 channels and planes of 25, channel 2 of
      // sample 1 starts at (1 * 3 + 2) * 25 = 125.
      T* p = out + (n * channels + c) * plane;
      for (int64_t i = 0; i < plane; ++i) add_to(p[i], bias[c]);
    }
}

// ---- convolution

struct ConvGroups {
  // Matrix sizes of one group: P output positions, M filters and K weights per filter, with G
  // groups; in_sample and out_sample are the strides between samples. Six filters of 3 x 3 over 4
  // channels in 2 groups give M = 3 and K = 4 * 9 / 2 = 18, so the weights number 2 * 3 * 18 =
  // 108. The divisions drop remainders, so filters and channels must be multiples of the group
  // count.
  int64_t P, M, K, G, in_sample, out_sample;
  explicit ConvGroups(const ConvolDescriptor* d)
      : P(d->_output_rows * d->_output_cols),
        M(d->_kernal_nums / d->groups),
        K(static_cast<int64_t>(d->_kernal_channels) * d->_kernal_rows * d->_kernal_cols / d->groups),
        G(d->groups),
        in_sample(d->_input_channel * d->_input_rows * d->_input_cols),
        out_sample(static_cast<int64_t>(d->_kernal_nums) * d->_output_rows * d->_output_cols) {}
};

template <typename T>
void cpu_im2col_conv2D_templates_impl(ConvolDescriptor* d) {
  const int64_t N = d->input->shape[0];
  if (N <= 0) return;
  const ConvGroups g(d);
  const Unfold unfold = Unfold::of(d, d->_input_channel, d->_input_rows, d->_input_cols);
  T* x = data_of<T>(d->input);
  T* w = data_of<T>(d->weight);
  T* out = data_of<T>(d->output);
  for_each_sample<T>(d->cpu_workspace, N, [&](int64_t n, T* ws) {
    unfold.im2col(x + n * g.in_sample, ws);
    // Each group multiplies its own slice of columns and weights. With K = 18, P = 25 and M = 3,
    // group 1 reads columns from 450 and weights from 54, and writes its output from 75. The first
    // extent of a shape pair varies fastest, so {P, M} means M planes of P values. Of the closing
    // flags, the first two transpose the left and right factor and the last one adds to the target
    // instead of overwriting it.
    for (int64_t k = 0; k < g.G; ++k)
      cpu_mult2D_templates_impl_for_conv<T>(ws + k * g.K * g.P, w + k * g.M * g.K, out + n * g.out_sample + k * g.M * g.P,
                              {g.P, g.K}, {g.K, g.M}, {g.P, g.M}, 0, 0, 0);
  });
}

template <typename T>
void add_bias_templates_impl(ConvolDescriptor* d) {
  if (d->bias == nullptr) kelto::ErrorMsg("Conv2D: use_bias is set but the record has no bias");
  add_per_channel<T>(d->output, data_of<T>(d->bias));
}

template <typename T>
void cpu_im2col_conv2D_x_grad_templates_impl(ConvolDescriptor* d) {
  const int64_t N = d->output_grad->shape[0];
  if (N <= 0) return;
  const ConvGroups g(d);
  const Unfold unfold = Unfold::of(d, d->_input_channel, d->_input_rows, d->_input_cols);
  T* dy = data_of<T>(d->output_grad);
  T* w = data_of<T>(d->weight);
  T* dx = data_of<T>(d->input_grad);
  for_each_sample<T>(d->cpu_workspace, N, [&](int64_t n, T* ws) {
    // Runs the forward steps backwards: the output gradient times the transposed weights gives the
    // columns, which are then folded into an image. The products overwrite the workspace, so its
    // old contents don't matter, but all groups must be done before the fold.
    for (int64_t k = 0; k < g.G; ++k)
      cpu_mult2D_templates_impl_for_conv<T>(dy + n * g.out_sample + k * g.M * g.P, w + k * g.M * g.K, ws + k * g.K * g.P,
                              {g.P, g.M}, {g.K, g.M}, {g.P, g.K}, 0, 1, 0);
    unfold.col2im(ws, dx + n * g.in_sample);
  });
}

template <typename T>
void cpu_im2col_conv2D_weight_grad_templates_impl(ConvolDescriptor* d) {
  const int64_t N = d->output_grad->shape[0];
  if (N <= 0) return;
  const ConvGroups g(d);
  const Unfold unfold = Unfold::of(d, d->_input_channel, d->_input_rows, d->_input_cols);
  T* x = data_of<T>(d->input);
  T* dy = data_of<T>(d->output_grad);
  // The samples share one set of weights, so their terms can't be written in parallel to
  // weight_grad itself. They are summed through partials and added to what the gradient already
  // holds.
  sum_over_samples<T>(d->cpu_workspace, N, data_of<T>(d->weight_grad), g.G * g.M * g.K,
                      [&](int64_t n, T* ws, T* dw, bool accumulate) {
                        unfold.im2col(x + n * g.in_sample, ws);
                        // Transposing the columns sums over the P positions and leaves a K by M
                        // block per group, laid out like the weights.
                        for (int64_t k = 0; k < g.G; ++k)
                          cpu_mult2D_templates_impl_for_conv<T>(ws + k * g.K * g.P, dy + n * g.out_sample + k * g.M * g.P,
                                                  dw + k * g.M * g.K, {g.P, g.K}, {g.P, g.M}, {g.K, g.M}, 1, 0,
                                                  accumulate ? 1 : 0);
                      });
}

// Batch sum per output channel, added to what `bias_grad` holds; each channel
// sums its samples and positions in order.
template <typename T>
void sum_per_channel(Tensor* dy_tensor, int64_t per_sample, T* db) {
  const T* dy = data_of<T>(dy_tensor);
  const int64_t N = dy_tensor->shape[0];
  const int64_t channels = dy_tensor->shape[1], plane = dy_tensor->shape[2] * dy_tensor->shape[3];
#pragma omp parallel for schedule(dynamic, 1) num_threads(kelto::engine_threads_for(N * channels * plane))
  // Threads divide the channels, not the samples, so db[c] has a single writer. per_sample is the
  // stride between samples and must equal channels * plane.
  for (int64_t c = 0; c < channels; ++c)
    for (int64_t n = 0; n < N; ++n) {
      const T* p = dy + n * per_sample + c * plane;
      for (int64_t i = 0; i < plane; ++i) add_to(db[c], p[i]);
    }
}

// ---- transposed convolution

struct ConvTGroups {
  // Counterpart of ConvGroups with the roles swapped: Pin counts input positions, Cg input
  // channels per group, and Kt the output values one input value spreads to within its group. Four
  // output channels with a 3 x 3 kernel in 2 groups give Kt = 4 * 9 / 2 = 18, and 6 input channels
  // give Cg = 3, so a group holds 3 * 18 = 54 weights.
  int64_t Pin, Cg, Kt, G, in_sample, out_sample;
  explicit ConvTGroups(const ConvolDescriptorT2D* d)
      : Pin(d->_input_rows * d->_input_cols),
        Cg(d->_input_channel / d->groups),
        Kt(static_cast<int64_t>(d->_kernal_nums) * d->_kernal_rows * d->_kernal_cols / d->groups),
        G(d->groups),
        in_sample(d->_input_channel * d->_input_rows * d->_input_cols),
        out_sample(static_cast<int64_t>(d->_kernal_nums) * d->_output_rows * d->_output_cols) {}
};

template <typename T>
void cpu_convt2d_col2im_forward_template(ConvolDescriptorT2D* d) {
  const int64_t N = d->input->shape[0];
  if (N <= 0) return;
  const ConvTGroups g(d);
  // The geometry describes the output image, because here the window slides over the output and
  // the input positions number its steps.
  const Unfold fold = Unfold::of(d, d->_output_channels, d->_output_rows, d->_output_cols);
  T* x = data_of<T>(d->input);
  T* w = data_of<T>(d->weight);
  T* out = data_of<T>(d->output);
  for_each_sample<T>(d->cpu_workspace, N, [&](int64_t n, T* ws) {
    // Same product as in the input gradient of a convolution, with x in the place of dy: it fills
    // Kt values per input position, and the fold then places them in the output.
    for (int64_t k = 0; k < g.G; ++k)
      cpu_mult2D_templates_impl_for_conv<T>(x + n * g.in_sample + k * g.Cg * g.Pin, w + k * g.Cg * g.Kt, ws + k * g.Kt * g.Pin,
                              {g.Pin, g.Cg}, {g.Kt, g.Cg}, {g.Pin, g.Kt}, 0, 1, 0);
    fold.col2im(ws, out + n * g.out_sample);
  });
}

template <typename T>
void add_bias_templates_impl(ConvolDescriptorT2D* d) {
  // The flag and the tensor are checked separately, so a record that asks for a bias but carries
  // none gets its own message.
  if (!d->use_bias) kelto::ErrorMsg("invoke add bias in convt2d with use_bias== False.");
  if (d->bias == nullptr) kelto::ErrorMsg("ConvT2D: use_bias is set but the record has no bias");
  add_per_channel<T>(d->output, data_of<T>(d->bias));
}

template <typename T>
void fill_zero(Tensor* t) {
  T* p = data_of<T>(t);
  for (int64_t i = 0; i < t->numel; ++i) p[i] = T();
}

template <typename T>
void cpu_convt2d_x_grad_templates_impl(ConvolDescriptorT2D* d) {
  d->debuginfo();
  fill_zero<T>(d->cpu_workspace);
  const int64_t N = d->input->shape[0];
  if (N <= 0) return;
  const ConvTGroups g(d);
  const Unfold unfold = Unfold::of(d, d->_output_channels, d->_output_rows, d->_output_cols);
  T* dy = data_of<T>(d->output_grad);
  T* w = data_of<T>(d->weight);
  T* dx = data_of<T>(d->input_grad);
  for_each_sample<T>(d->cpu_workspace, N, [&](int64_t n, T* ws) {
    // Mirrors the convolution's forward pass: the output gradient is unfolded with the output
    // geometry and multiplied by the untransposed weights, which leaves Cg planes of Pin values
    // per group. The closing 0 makes the product overwrite input_grad.
    unfold.im2col(dy + n * g.out_sample, ws);
    for (int64_t k = 0; k < g.G; ++k)
      cpu_mult2D_templates_impl_for_conv<T>(ws + k * g.Kt * g.Pin, w + k * g.Cg * g.Kt, dx + n * g.in_sample + k * g.Cg * g.Pin,
                              {g.Pin, g.Kt}, {g.Kt, g.Cg}, {g.Pin, g.Cg}, 0, 0, 0);
  });
}

template <typename T>
void cpu_convt2d_weight_grad_templates_impl(ConvolDescriptorT2D* d) {
  fill_zero<T>(d->cpu_workspace);
  const int64_t N = d->input->shape[0];
  if (N <= 0) return;
  const ConvTGroups g(d);
  const Unfold unfold = Unfold::of(d, d->_output_channels, d->_output_rows, d->_output_cols);
  T* dy = data_of<T>(d->output_grad);
  T* x = data_of<T>(d->input);
  sum_over_samples<T>(d->cpu_workspace, N, data_of<T>(d->weight_grad), g.G * g.Cg * g.Kt,
                      [&](int64_t n, T* ws, T* dw, bool accumulate) {
                        // Unfolds dy and not x, since the columns belong to the output side; x
                        // enters as the second factor, and each group yields a Kt by Cg block.
                        unfold.im2col(dy + n * g.out_sample, ws);
                        for (int64_t k = 0; k < g.G; ++k)
                          cpu_mult2D_templates_impl_for_conv<T>(ws + k * g.Kt * g.Pin, x + n * g.in_sample + k * g.Cg * g.Pin,
                                                  dw + k * g.Cg * g.Kt, {g.Pin, g.Kt}, {g.Pin, g.Cg}, {g.Kt, g.Cg}, 1, 0,
                                                  accumulate ? 1 : 0);
                      });
}

template <typename T>
void cpu_convt2d_bias_grad_templates_impl(ConvolDescriptorT2D* d) {
  if (!d->use_bias) kelto::ErrorMsg("Invoke cpu_convt2d_bias_grad_templates_impl() with use_bias == False.");
  const int64_t per_sample = static_cast<int64_t>(d->_kernal_nums) * d->_output_rows * d->_output_cols;
  sum_per_channel<T>(d->output_grad, per_sample, data_of<T>(d->bias_grad));
}

std::string not_valid_dtype(int64_t code) { return "Not valid dtype " + std::to_string(code); }

}  // namespace

// The weight's dtype sets T for all tensors of the record, so input, output and workspace must
// share it.
void cpu_im2col_conv2D_templates(ConvolDescriptor* d) {
  dispatch_conv_dtype(d->weight->dtype, "Only float or Complex tensor is supported for im2col_conv2d().", [&](auto tag) {
    cpu_im2col_conv2D_templates_impl<typename decltype(tag)::type>(d);
  });
}

void add_bias_templates(ConvolDescriptor* d) {
  dispatch_conv_dtype(d->weight->dtype, "Only float or Complex tensor is supported for add_bias_conv2d().",
                      [&](auto tag) {
                        add_bias_templates_impl<typename decltype(tag)::type>(d);
                      });
}

void cpu_conv2D_forward_templates(ConvolDescriptor* d) {
  cpu_im2col_conv2D_templates(d);
  // The bias has to come second, because the products overwrite the output instead of adding to
  // it.
  if (d->use_bias) add_bias_templates(d);
}

void cpu_im2col_conv2D_x_grad_templates(ConvolDescriptor* d) {
  dispatch_conv_dtype(d->weight->dtype, "Only float or Complex tensor is supported for x_grad_conv2d().",
                      [&](auto tag) { cpu_im2col_conv2D_x_grad_templates_impl<typename decltype(tag)::type>(d); });
}

void cpu_conv2D_x_grad_templates(ConvolDescriptor* d) { cpu_im2col_conv2D_x_grad_templates(d); }

void cpu_im2col_conv2D_weight_grad_templates(ConvolDescriptor* d) {
  dispatch_conv_dtype(d->weight->dtype, "Only float or Complex tensor is supported for im2col_conv2d().",
                      [&](auto tag) { cpu_im2col_conv2D_weight_grad_templates_impl<typename decltype(tag)::type>(d); });
}

void cpu_conv2D_weight_grad_templates(ConvolDescriptor* d) { cpu_im2col_conv2D_weight_grad_templates(d); }

void cpu_conv2D_bias_grad_templates(ConvolDescriptor* d) {
  dispatch_conv_dtype(d->weight->dtype, "Only float or Complex tensor is supported for bias_grad_conv2d().",
                      [&](auto tag) {
                        using T = typename decltype(tag)::type;
                        const int64_t per_sample =
                            static_cast<int64_t>(d->_kernal_nums) * d->_output_rows * d->_output_cols;
                        // Adds to bias_grad, so the caller clears it when a fresh gradient is
                        // wanted. The tensor must exist, as use_bias isn't consulted here.
                        sum_per_channel<T>(d->output_grad, per_sample, data_of<T>(d->bias_grad));
                      });
}

void cpu_convt2d_forward_templates(ConvolDescriptorT2D* d) {
  dispatch_conv_dtype(d->weight->dtype, "Only float or Complex tensor is supported for convt2d_forward().",
                      [&](auto tag) { cpu_convt2d_col2im_forward_template<typename decltype(tag)::type>(d); });
  // Added after the fold, once per output element; inside the columns it would count once for each
  // window covering a position.
  if (d->use_bias) add_bias_templates(d);
}

void add_bias_templates(ConvolDescriptorT2D* d) {
  dispatch_conv_dtype(d->weight->dtype, "Only float or Complex tensor is supported for convt2d_forward().",
                      [&](auto tag) {
                        add_bias_templates_impl<typename decltype(tag)::type>(d);
                      });
}

void cpu_convt2d_x_grad_templates(ConvolDescriptorT2D* d) {
  // The type comes from the input here, not from the weight as in the forward pass, so both must
  // have the same dtype.
  dispatch_conv_dtype(d->input->dtype, not_valid_dtype(d->input->dtype),
                      [&](auto tag) { cpu_convt2d_x_grad_templates_impl<typename decltype(tag)::type>(d); });
}

void cpu_convt2d_weight_grad_templates(ConvolDescriptorT2D* d) {
  dispatch_conv_dtype(d->weight->dtype, "Only float or Complex tensor is supported for convt2d_weight_grad().",
                      [&](auto tag) { cpu_convt2d_weight_grad_templates_impl<typename decltype(tag)::type>(d); });
}

void cpu_convt2d_bias_grad_templates(ConvolDescriptorT2D* d) {
  dispatch_conv_dtype(d->weight->dtype, not_valid_dtype(d->weight->dtype),
                      [&](auto tag) { cpu_convt2d_bias_grad_templates_impl<typename decltype(tag)::type>(d); });
}
