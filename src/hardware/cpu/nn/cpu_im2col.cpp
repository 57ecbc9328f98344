#include "hardware/cpu/nn/cpu_im2col.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "tensor/complex_scalar.h"

namespace {

int unfolded_extent(int in, int pad, int kernel, int stride, int dilation) {
  return (in + 2 * pad - (dilation * (kernel - 1) + 1)) / stride + 1;
}

// The output columns [first, last) of a row whose input column x0 + ox * stride
// lies inside [0, width); the ones before and after read the padding. Splitting
// the row so keeps the copy loop free of bounds tests. The record's stride is
// positive (the descriptor refuses others).
struct InsideColumns {
  int first, last;
  InsideColumns(int x0, int stride, int width, int count) {
    const int64_t step = stride;
    const auto columns_before = [&](int64_t bound) {  // ox with x0 + ox * step < bound
      return static_cast<int>(std::clamp<int64_t>((bound - x0 + step - 1) / step, 0, count));
    };
    first = x0 >= 0 ? 0 : columns_before(0);
    last = std::max(first, x0 >= width ? 0 : columns_before(width));
  }
};

}  // namespace

template <typename T>
void cpu_im2col_kernel(const T* image, int channels, int height, int width, int kernel_rows, int kernel_cols,
                       int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows,
                       int dilation_cols, T* columns) {
  const int out_rows = unfolded_extent(height, pad_rows, kernel_rows, stride_rows, dilation_rows);
  const int out_cols = unfolded_extent(width, pad_cols, kernel_cols, stride_cols, dilation_cols);
  if (kernel_rows <= 0) return;
  const int plane = height * width;
  for (int c = 0; c < channels; ++c, image += plane) {
    for (int i = 0; i < kernel_rows; ++i) {
      for (int j = 0; j < kernel_cols; ++j) {
        for (int oy = 0; oy < out_rows; ++oy) {
          const int y = -pad_rows + i * dilation_rows + oy * stride_rows;
          if (y < 0 || y >= height) {
            std::fill(columns, columns + out_cols, T());
            columns += out_cols;
            continue;
          }
          const T* row = image + y * width;
          const int x0 = -pad_cols + j * dilation_cols;
          const InsideColumns inside(x0, stride_cols, width, out_cols);
          std::fill(columns, columns + inside.first, T());
          if (inside.last > inside.first) {
            const T* source = row + x0 + static_cast<int64_t>(inside.first) * stride_cols;
            if (stride_cols == 1) {
              std::copy(source, source + (inside.last - inside.first), columns + inside.first);
            } else {
              for (int ox = inside.first; ox < inside.last; ++ox, source += stride_cols) columns[ox] = *source;
            }
          }
          std::fill(columns + inside.last, columns + out_cols, T());
          columns += out_cols;
        }
      }
    }
  }
}

template <typename T>
void cpu_col2im_kernel(const T* columns, int channels, int height, int width, int kernel_rows, int kernel_cols,
                       int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows,
                       int dilation_cols, T* image) {
  const int plane = height * width;
  std::fill(image, image + channels * plane, T());
  const int out_rows = unfolded_extent(height, pad_rows, kernel_rows, stride_rows, dilation_rows);
  const int out_cols = unfolded_extent(width, pad_cols, kernel_cols, stride_cols, dilation_cols);
  if (channels == 0 || kernel_rows <= 0) return;
  for (int c = 0; c < channels; ++c, image += plane) {
    for (int i = 0; i < kernel_rows; ++i) {
      for (int j = 0; j < kernel_cols; ++j) {
        for (int oy = 0; oy < out_rows; ++oy) {
          const int y = -pad_rows + i * dilation_rows + oy * stride_rows;
          if (y < 0 || y >= height) {
            columns += out_cols;
            continue;
          }
          const int x0 = -pad_cols + j * dilation_cols;
          const InsideColumns inside(x0, stride_cols, width, out_cols);
          T* target = image + y * width;
          if (inside.last > inside.first) target += x0 + static_cast<int64_t>(inside.first) * stride_cols;
          for (int ox = inside.first; ox < inside.last; ++ox, target += stride_cols) {
            if constexpr (std::is_arithmetic_v<T>) {
              *target += columns[ox];
            } else {
              target->real += columns[ox].real;
              target->imag += columns[ox].imag;
            }
          }
          columns += out_cols;
        }
      }
    }
  }
}

#define KELTO_INSTANTIATE_IM2COL(T)                                                                            \
  template void cpu_im2col_kernel<T>(const T*, int, int, int, int, int, int, int, int, int, int, int, T*); \
  template void cpu_col2im_kernel<T>(const T*, int, int, int, int, int, int, int, int, int, int, int, T*);
KELTO_INSTANTIATE_IM2COL(float)
KELTO_INSTANTIATE_IM2COL(double)
KELTO_INSTANTIATE_IM2COL(complex_scalar::complex<float>)
KELTO_INSTANTIATE_IM2COL(complex_scalar::complex<double>)
#undef KELTO_INSTANTIATE_IM2COL

namespace {

template <typename Desc>
void im2col_adapter(const Desc* d, int channels, int height, int width, float* source, float* destination, int mode) {
  const int args[] = {d->_kernal_rows, d->_kernal_cols, d->pads[0], d->pads[2], d->_rows_strides,
                      d->_cols_strides, d->dilation_rate[0], d->dilation_rate[1]};
  if (mode == 0) {
    cpu_im2col_kernel<float>(source, channels, height, width, args[0], args[1], args[2], args[3], args[4], args[5],
                             args[6], args[7], destination);
  } else if (mode == 1) {
    cpu_col2im_kernel<float>(source, channels, height, width, args[0], args[1], args[2], args[3], args[4], args[5],
                             args[6], args[7], destination);
  }
}

}  // namespace

void im2col_conv2d(ConvolDescriptor* d, float* source, float* destination, int mode) {
  im2col_adapter(d, static_cast<int>(d->_input_channel), static_cast<int>(d->_input_rows),
                 static_cast<int>(d->_input_cols), source, destination, mode);
}

void im2col_convT2d(ConvolDescriptorT2D* d, float* source, float* destination, int mode) {
  im2col_adapter(d, static_cast<int>(d->_output_channels), static_cast<int>(d->_output_rows),
                 static_cast<int>(d->_output_cols), source, destination, mode);
}
