/*
 * Stands in for the GPU comparison, masking and truth-reduction calls: each body passes its own
 * name to gpu_unavailable and does nothing else. The parameters are unnamed because no tensor is
 * read or written here.
 */
#include "hardware/gpu/gpu_comparison.h"
#include <cstdint>

#include "hardware/gpu/gpu_unavailable.h"
#include "tensor/complex_scalar.h"

void gpu_isfinite_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_isfinite_templates"); }
void gpu_isinf_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_isinf_templates"); }
void gpu_isnan_dtypes(Tensor*, Tensor*) { gpu_unavailable("gpu_isnan_dtypes"); }
void gpu_isneginf_templates(Tensor*, Tensor*) { gpu_unavailable("gpu_isneginf_templates"); }
void gpu_isposinf_dtypes(Tensor*, Tensor*) { gpu_unavailable("gpu_isposinf_dtypes"); }
void gpu_logical_not_dtypes(Tensor*, Tensor*) { gpu_unavailable("gpu_logical_not_dtypes"); }
// A bool result is promised but no return follows, so this relies on gpu_unavailable not coming
// back; if it did, control would run off the end, which is undefined behaviour.
bool gpu_all_templates(Tensor*) { gpu_unavailable("gpu_all_templates"); }
bool gpu_any_templates(Tensor*) { gpu_unavailable("gpu_any_templates"); }
void gpu_where_templates(Tensor*, Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_where_templates"); }
void gpu_masked_fill_grad_templates(Tensor*, Tensor*, Tensor*) { gpu_unavailable("gpu_masked_fill_grad_templates"); }

template <typename V>
void gpu_masked_fill_templates(Tensor*, Tensor*, V, Tensor*) {
  gpu_unavailable("gpu_masked_fill_templates");
}

// The template body lives in this unit, so other units can link only against the types listed
// here. V is deduced from the argument: 0.5f finds the float line, while a plain 0.5 deduces
// double, which has no line.
template void gpu_masked_fill_templates<bool>(Tensor*, Tensor*, bool, Tensor*);
template void gpu_masked_fill_templates<int64_t>(Tensor*, Tensor*, int64_t, Tensor*);
template void gpu_masked_fill_templates<float>(Tensor*, Tensor*, float, Tensor*);
template void gpu_masked_fill_templates<complex_scalar::complex<float>>(Tensor*, Tensor*, complex_scalar::complex<float>, Tensor*);
template void gpu_masked_fill_templates<complex_scalar::complex<double>>(Tensor*, Tensor*, complex_scalar::complex<double>, Tensor*);
