/*
 * Defines the elementwise math entry points for a build without GPU support. Each body passes its
 * own name to gpu_unavailable, which throws std::runtime_error, so no tensor is read or written
 * and the caller never gets a normal return. The plain functions are complete as they stand, while
 * the scalar operations are templates that the macro at the end instantiates.
 */
#include "hardware/gpu/gpu_math.h"

#include "hardware/elementwise/scalar_types.h"
#include "hardware/gpu/gpu_unavailable.h"

void gpu_sin_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_sin_templates"); }
void gpu_sinh_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_sinh_templates"); }
void gpu_asin_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_asin_templates"); }
void gpu_cos_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_cos_templates"); }
void gpu_acos_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_acos_templates"); }
void gpu_cosh_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_cosh_templates"); }
void gpu_tan_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_tan_templates"); }
void gpu_atan_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_atan_templates"); }
void gpu_tanh_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_tanh_templates"); }
void gpu_log_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_log_templates"); }
void gpu_sqrt_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_sqrt_templates"); }
void gpu_exp_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_exp_templates"); }
void gpu_square_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_square_templates"); }
void gpu_neg_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_neg_templates"); }
void gpu_sign_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_sign_templates"); }
void gpu_abs_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_abs_templates"); }
void gpu_ceil_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_ceil_templates"); }
void gpu_floor_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_floor_templates"); }
void gpu_round_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_round_templates"); }
// The exponent is part of the signature only; parameters stay unnamed in these stubs because
// nothing reads them.
void gpu_pow_templates(Tensor*, Tensor*, float) { gpu_unavailable("gpu_pow_templates"); }
void gpu_sigmoid_forward_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_sigmoid_forward_templates"); }
void gpu_asin_grad(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_asin_grad"); }
void gpu_acos_grad(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_acos_grad"); }
void gpu_clamp_templates(Tensor*, Tensor*, float, float) { gpu_unavailable("gpu_clamp_templates"); }
void gpu_clamp_grad_templates(Tensor*, Tensor*, Tensor*, float, float) { gpu_unavailable("gpu_clamp_grad_templates"); }

// The bodies of these four templates sit in this source file, so other units can only link to the
// instantiations emitted below.
template <typename S>
void gpu_add_scalar_templates(Tensor*, Tensor*, S) {
  gpu_unavailable("gpu_add_scalar_templates");
}
template <typename S>
void gpu_sub_scalar_templates(Tensor*, Tensor*, S) {
  gpu_unavailable("gpu_sub_scalar_templates");
}
template <typename S>
void gpu_mult_scalar_templates(Tensor*, Tensor*, S) {
  gpu_unavailable("gpu_mult_scalar_templates");
}
template <typename S>
void gpu_div_scalar_templates(Tensor*, Tensor*, S) {
  gpu_unavailable("gpu_div_scalar_templates");
}

// One expansion emits the four scalar operations for a single type: S = float yields
// gpu_add_scalar_templates<float> and its sub, mult and div counterparts.
#define KELTO_GPU_SCALAR_STUBS(S)                                   \
  template void gpu_add_scalar_templates<S>(Tensor*, Tensor*, S); \
  template void gpu_sub_scalar_templates<S>(Tensor*, Tensor*, S); \
  template void gpu_mult_scalar_templates<S>(Tensor*, Tensor*, S); \
  template void gpu_div_scalar_templates<S>(Tensor*, Tensor*, S);

// The type list comes from scalar_types.h. A caller that uses a scalar type outside that list
// would compile against the declaration but fail to link.
KELTO_FOR_EACH_SCALAR_TYPE(KELTO_GPU_SCALAR_STUBS)
