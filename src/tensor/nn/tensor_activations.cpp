/*
 * Guards and routes the activations, their gradients and two permutations that move the batch
 * axis. An entry point first compares its tensors, then passes the same pointers to a host kernel
 * or a GPU function, which fills the tensor the caller supplied. Tanh's gradient takes another
 * path: it is composed here from tensor operations that work on either device. The permutations
 * replace the shape comparison with a test of rank, dtype and element count, because their two
 * shapes differ by design, and they add their time and call count to shared profiling counters.
 */
#include "tensor/nn/tensor_activations.h"

#include <memory>
#include <string>

#include "hardware/cpu/cpu_core.h"
#include "hardware/cpu/cpu_math.h"
#include "hardware/cpu/nn/cpu_activations.h"
#include "hardware/cpu/nn/cpu_bn.h"
#include "hardware/gpu/gpu_create.h"
#include "hardware/gpu/gpu_math.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "tensor/tensor_utils_linalg.h"
#include "utils/error.h"
#include "utils/profile.h"

// Device check, then shape check, each with the calling front end's location.
#define KELTO_NN_CHECK_PAIR(a, b, location)                                                 \
  do {                                                                                      \
    if (!kelto::sameDevice(a, b)) kelto::ErrorMsg("Tensors in different devices", location); \
    if (!kelto::sameShape(a, b)) kelto::ErrorMsg("Incompatible dims", location);             \
  } while (0)

// Compares b and c with a only; agreement between b and c follows from that. Both device tests
// come before the shape tests, so a call that breaks both rules reports the device. The arguments
// are expanded several times, so pass plain variables rather than expressions with side effects.
// The do/while wrapper makes the expansion one statement, which keeps it usable under an unbraced
// if.
#define KELTO_NN_CHECK_TRIPLE(a, b, c, location)                                            \
  do {                                                                                      \
    if (!kelto::sameDevice(a, b)) kelto::ErrorMsg("Tensors in different devices", location); \
    if (!kelto::sameDevice(a, c)) kelto::ErrorMsg("Tensors in different devices", location); \
    if (!kelto::sameShape(a, b)) kelto::ErrorMsg("Incompatible dims", location);             \
    if (!kelto::sameShape(a, c)) kelto::ErrorMsg("Incompatible dims", location);             \
  } while (0)

// Host kernel for host tensors, GPU function for GPU tensors, nothing else.
#define KELTO_NN_ROUTE(first, host_call, gpu_call) \
  do {                                             \
    if ((first)->isCPU()) {                        \
      host_call;                                   \
    } else if ((first)->isGPU()) {                 \
      gpu_call;                                    \
    }                                              \
  } while (0)

namespace {

// Accepts 0 to ndim - 1 and does not wrap negative values: for rank 3, axis 2 passes while 3 and
// -1 raise. A rank-0 tensor has no valid axis, so any value raises.
void check_axis(Tensor* t, int axis, const char* location) {
  if (axis < 0 || axis >= t->ndim)
    kelto::ErrorMsg("Softmax axis " + std::to_string(axis) + " is out of range for a tensor of rank " +
                        std::to_string(t->ndim),
                    location);
}

// The permute kernels read four extents of one tensor and copy its element
// count: refuse what would make them read or write outside either tensor.
void check_permute(Tensor* src, Tensor* dst, Tensor* shaped, const char* name) {
  // `shaped` is whichever of the two tensors is batch-first, and only its rank is tested. The
  // other may have any shape with the same element count: a batch-first [2, 3, 4, 5] holds 120
  // elements, so its partner must hold 120 too.
  if (!kelto::sameDevice(src, dst) || shaped->ndim != 4 || src->numel != dst->numel || src->dtype != dst->dtype)
    kelto::ErrorMsg(std::string(name) +
                    " needs two tensors of one device and dtype with equal element counts, the batch-first one 4-D");
}

}  // namespace

namespace tensorNN {

void ReLu_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  // Routing looks at the first tensor alone, which is enough because the pair check has already
  // raised if the output is on another device. Keep the check ahead of the route in each of these
  // functions.
  KELTO_NN_ROUTE(input, cpu_relu_forward_templates(input, output), gpu_relu_forward_templates(input, output));
}

// The slope travels as a float whatever the element type of the tensors, and the same value must
// be given to the backward call for the gradient to match this forward pass.
void LeakyReLu_forward_templates(Tensor* input, Tensor* output, float slope) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_leaky_relu_forward_templates(input, output, slope),
                 gpu_leaky_relu_forward_templates(input, output, slope));
}

// As with the leaky slope, alpha is not stored anywhere here, so the backward call has to be given
// the same value again.
void ELu_forward_templates(Tensor* input, Tensor* output, float alpha) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_elu_forward_templates(input, output, alpha), gpu_elu_forward_templates(input, output, alpha));
}

void Softplus_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_softplus_forward_templates(input, output), gpu_softplus_forward_templates(input, output));
}

void Softsign_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, "Tensor::Softsign");
  KELTO_NN_ROUTE(input, cpu_softsign_forward_templates(input, output), gpu_softsign_forward_templates(input, output));
}

void Sigmoid_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_sigmoid_forward_templates(input, output), gpu_sigmoid_forward_templates(input, output));
}

void HardSigmoid_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_hard_sigmoid_forward_templates(input, output),
                 gpu_hard_sigmoid_forward_templates(input, output));
}

void Tanh_forward_templates(Tensor* input, Tensor* output) {
  KELTO_NN_CHECK_PAIR(input, output, KELTO_HERE);
  KELTO_NN_ROUTE(input, cpu_tanh_templates(input, output), gpu_tanh_templates(input, output));
}

void Softmax_forward_templates(Tensor* input, Tensor* output, int axis) {
  KELTO_NN_CHECK_PAIR(input, output, "Softmax");
  // Runs after the shape comparison, so testing the axis against the input's rank covers the
  // output as well.
  check_axis(input, axis, "Softmax");
  KELTO_NN_ROUTE(input, cpu_full_softmax_forward_templates(input, output, axis),
                 gpu_full_softmax_forward_templates(input, output, axis, true));
}

// Takes the forward pass's input, not its result, together with the incoming gradient. All three
// tensors must match in shape, since the gradient is worked out element by element.
void ReLu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_relu_backward_templates(grad_output, input, grad_input),
                 gpu_relu_backward_templates(grad_output, input, grad_input));
}

void LeakyReLu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input, float slope) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_leaky_relu_backward_templates(grad_output, input, grad_input, slope),
                 gpu_leaky_relu_backward_templates(grad_output, input, grad_input, slope));
}

// Needs the original input and the forward call's alpha; the shape and device checks cannot notice
// a different alpha.
void ELu_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input, float alpha) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, "Tensor::D_ELu");
  KELTO_NN_ROUTE(grad_output, cpu_elu_backward_templates(grad_output, input, grad_input, alpha),
                 gpu_elu_backward_templates(grad_output, input, grad_input, alpha));
}

void Softplus_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_softplus_backward_templates(grad_output, input, grad_input),
                 gpu_softplus_backward_templates(grad_output, input, grad_input));
}

void Softsign_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_softsign_backward_templates(grad_output, input, grad_input),
                 gpu_softsign_backward_templates(grad_output, input, grad_input));
}

// The second tensor is the forward result, unlike in the ReLu family. A sigmoid's slope can be
// written from its result y alone as y * (1 - y), so y = 0.5 gives 0.25; passing the forward input
// instead would clear the checks and yield wrong gradients.
void Sigmoid_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, output, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_sigmoid_backward_templates(grad_output, output, grad_input),
                 gpu_sigmoid_backward_templates(grad_output, output, grad_input));
}

void HardSigmoid_backward_templates(Tensor* grad_output, Tensor* input, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, input, grad_input, KELTO_HERE);
  KELTO_NN_ROUTE(grad_output, cpu_hard_sigmoid_backward_templates(grad_output, input, grad_input),
                 gpu_hard_sigmoid_backward_templates(grad_output, input, grad_input));
}

// Works from the forward result y, since the slope of tanh is 1 - y^2. With y = 0.5 and an
// incoming gradient of 2, grad_input goes 1, then 1 - 0.25 = 0.75, then 0.75 * 2 = 1.5. grad_input
// must not share storage with grad_output, which is read only in the last step, after grad_input
// has been overwritten.
void Tanh_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input) {
  KELTO_NN_CHECK_TRIPLE(grad_output, output, grad_input, KELTO_HERE);
  // Tensor arithmetic on either device: grad_input = conj(1 - y^2) * g.
  std::unique_ptr<Tensor> squared(output->pow_templates(2.0f));
  // Overwrites the old contents, so this gradient replaces and does not accumulate. The square is
  // taken beforehand into its own tensor, which the unique_ptr frees on return or on an error.
  grad_input->fill_with_dtypes_(1);
  grad_input->sub_tensor_inplace_templates(squared.get());
  // Has to come before the multiplication: conjugating afterwards would also conjugate the
  // incoming gradient. Real types skip it because conjugation leaves them unchanged.
  if (grad_input->isComplexType()) kelto::conjugate_templates_impl(grad_input, grad_input);
  grad_input->mult_tensor_inplace_templates(grad_output);
}

// Takes the forward result and the axis used to produce it. Each softmax value depends on all the
// others along that axis, so a different but valid axis passes the checks and gives the gradient
// of another function.
void Softmax_backward_templates(Tensor* grad_output, Tensor* output, Tensor* grad_input, int axis) {
  KELTO_NN_CHECK_TRIPLE(grad_output, output, grad_input, "Tensor::D_Softmax");
  check_axis(grad_output, axis, "Tensor::D_Softmax");
  KELTO_NN_ROUTE(grad_output, cpu_full_softmax_backward_templates(grad_output, output, grad_input, axis),
                 gpu_full_softmax_backward_templates(grad_output, output, grad_input, axis));
}

// Moves the batch axis to the end, so a [2, 3, 4, 5] source is laid out as [3, 4, 5, 2]. The
// destination's shape is neither set nor compared here; the caller creates it accordingly.
void permute_batch_last(Tensor* src, Tensor* dst) {
  const uint64_t start = profile_now_us();
  check_permute(src, dst, src, "permute_batch_last");
  KELTO_NN_ROUTE(src, cpu_permute_batch_last_templates(src, dst), gpu_permute_batch_last_templates(src, dst));
  // Reached only when the check and the kernel return normally, so a refused call changes neither
  // counter. The interval includes the argument check.
  prof_permute_batch_last_time += profile_now_us() - start;
  prof_permute_batch_last_calls += 1;
}

void permute_batch_first(Tensor* src, Tensor* dst) {
  const uint64_t start = profile_now_us();
  // The destination is passed as the 4-D tensor because in this direction it is the batch-first
  // one; the source only has to match its element count, dtype and device.
  check_permute(src, dst, dst, "permute_batch_first");
  KELTO_NN_ROUTE(src, cpu_permute_batch_first_templates(src, dst), gpu_permute_batch_first_templates(src, dst));
  prof_permute_batch_first_time += profile_now_us() - start;
  prof_permute_batch_first_calls += 1;
}

}  // namespace tensorNN
