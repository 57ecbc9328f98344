/*
 * Moves and fills whole host tensors: copies, expansion, concatenation, the parts and conjugate of
 * complex tensors, and constant fills. Copies and concatenation work on element widths, as the
 * values are not interpreted, whereas fills and complex operations select a real element type.
 * Output tensors are allocated by the caller, and their shapes and dtypes must already fit.
 */
#include "hardware/cpu/cpu_core.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "hardware/cpu/cpu_element_width.h"
#include "hardware/cpu/cpu_fill_run.h"
#include "hardware/cpu/cpu_strided_copy.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/convert.h"
#include "utils/engine_threads.h"
#include "utils/shape_helpers.h"

namespace {

using kelto::cpu::dispatch_width_or_throw;

template <typename C, typename R>
void cpu_real_impl_naive(const C* in, R* out, int64_t count) {
  const int64_t n = count;
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads_for(n))
  // The thread count is derived from the element count; iterations are independent, each writing
  // only its own output element.
  for (int64_t i = 0; i < n; ++i) out[i] = in[i].real;
}

template <typename C, typename R>
void cpu_imag_impl_naive(const C* in, R* out, int64_t count) {
  const int64_t n = count;
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads_for(n))
  for (int64_t i = 0; i < n; ++i) out[i] = in[i].imag;
}

template <typename C>
void cpu_conjugate_templates_impl_naive(const C* in, C* out, int64_t count) {
  const int64_t n = count;
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads_for(n))
  for (int64_t i = 0; i < n; ++i) {
    out[i].real = in[i].real;
    out[i].imag = -in[i].imag;  // a sign-bit flip: zeros and NaNs change sign too
  }
}

}  // namespace

void cpu_copy_dtype(Tensor* src, Tensor* dst) {
  // An unknown dtype has width 0 and is refused before any byte moves. Size and width both come
  // from src, so dst must hold as many bytes.
  const int64_t width = kelto::dtype_size(src->dtype);
  if (width == 0) throw std::invalid_argument("Invalid data type");
  cpu_bulk_copy(src->getRawData(), dst->getRawData(), src->Size(), width);
}

void cpu_expand_templates(Tensor* input, Tensor* output) {
  cpu_strided_copy(input, output, kelto::utils::repeat_geometry(input->shape, output->shape));
}

void cpu_concat_templates(std::vector<Tensor*> inputs, Tensor* output, unsigned axis) {
  // Elements in one output block, meaning the joined axis and the axes after it; c is the same for
  // one input. Joining 2x2 and 2x3 on axis 1 gives a = 5, with c = 2 then 3 and offset 0 then 2.
  // Element 4 of the second input goes to 2 + (4 / 3) * 5 + 4 % 3 = 8, which is row 1, column 3.
  const int64_t a = static_cast<int64_t>(output->strides[axis]) * output->shape[axis];
  int64_t offset = 0;
  for (Tensor* input : inputs) {
    const int64_t c = static_cast<int64_t>(input->strides[axis]) * input->shape[axis];
    // Each input is read at the output's element width, so the inputs must share it.
    dispatch_width_or_throw(output->dtype, [&](auto tag) {
      using W = typename decltype(tag)::type;
      const W* in = static_cast<const W*>(input->getRawData());
      W* out = static_cast<W*>(output->getRawData());
      const int64_t n = input->Size();
      // An input of length 0 along the axis has c = 0, but then n is 0 too and the division is not
      // reached.
      for (int64_t l = 0; l < n; ++l) out[offset + (l / c) * a + (l % c)] = in[l];
    });
    // Advances by one block, not by the whole input, because offset is a position inside each
    // output block.
    offset += c;
  }
}

void cpu_real(Tensor* input, Tensor* output) {
  // Anything but complex128 is read as complex64, so the caller must pass a complex tensor, with a
  // double or float output to match.
  if (input->dtype == kelto::kComplex128) {
    cpu_real_impl_naive(static_cast<const complex_scalar::complex<double>*>(input->getRawData()),
                        static_cast<double*>(output->getRawData()), input->Size());
  } else {
    cpu_real_impl_naive(static_cast<const complex_scalar::complex<float>*>(input->getRawData()),
                        static_cast<float*>(output->getRawData()), input->Size());
  }
}

void cpu_imag(Tensor* input, Tensor* output) {
  if (input->dtype == kelto::kComplex128) {
    cpu_imag_impl_naive(static_cast<const complex_scalar::complex<double>*>(input->getRawData()),
                        static_cast<double*>(output->getRawData()), input->Size());
  } else {
    cpu_imag_impl_naive(static_cast<const complex_scalar::complex<float>*>(input->getRawData()),
                        static_cast<float*>(output->getRawData()), input->Size());
  }
}

void cpu_conjugate_templates_impl(Tensor* input, Tensor* output) {
  if (input->dtype == kelto::kComplex128) {
    using C = complex_scalar::complex<double>;
    cpu_conjugate_templates_impl_naive(static_cast<const C*>(input->getRawData()),
                                       static_cast<C*>(output->getRawData()), input->Size());
  } else if (input->dtype == kelto::kComplex64) {
    using C = complex_scalar::complex<float>;
    cpu_conjugate_templates_impl_naive(static_cast<const C*>(input->getRawData()),
                                       static_cast<C*>(output->getRawData()), input->Size());
  } else {
    // A real value is its own conjugate, so other dtypes are just copied.
    kelto::copyTensor_with_dtypes(input, output);
  }
}

void cpu_fill_zeros_templates_impl(Tensor* t) {
  if (!kelto::valid_dtype(t->dtype)) return;
  // Zero bytes represent false, integer 0 and positive floating-point zero alike, so no typed loop
  // is needed.
  std::memset(t->getRawData(), 0, static_cast<size_t>(t->Size()) * kelto::dtype_size(t->dtype));
}

void cpu_fill_ones_templates_impl(Tensor* t) {
  kelto::dispatch_dtype(t->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T* data = static_cast<T*>(t->getRawData());
    const T one = kelto::convert_element<T>(1);
    for (int64_t i = 0; i < t->Size(); ++i) data[i] = one;
  });
}

template <typename V>
void cpu_fill_templates_impl(Tensor* t, V value) {
  kelto::dispatch_dtype(t->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    // The tensor's dtype decides what is stored, not V; the value is converted once, before the
    // run is written.
    kelto::cpu::fill_run(static_cast<T*>(t->getRawData()), t->Size(), kelto::convert_element<T>(value));
  });
}

// Only these value types can be linked from other sources, as the template body is defined here.
template void cpu_fill_templates_impl<bool>(Tensor*, bool);
template void cpu_fill_templates_impl<uint8_t>(Tensor*, uint8_t);
template void cpu_fill_templates_impl<int8_t>(Tensor*, int8_t);
template void cpu_fill_templates_impl<int16_t>(Tensor*, int16_t);
template void cpu_fill_templates_impl<int32_t>(Tensor*, int32_t);
template void cpu_fill_templates_impl<int64_t>(Tensor*, int64_t);
template void cpu_fill_templates_impl<float>(Tensor*, float);
template void cpu_fill_templates_impl<double>(Tensor*, double);
template void cpu_fill_templates_impl<complex_scalar::complex<float>>(Tensor*, complex_scalar::complex<float>);
template void cpu_fill_templates_impl<complex_scalar::complex<double>>(Tensor*, complex_scalar::complex<double>);
