#include "hardware/cpu/nn/cpu_im2col.h"

#include <algorithm>
#include <type_traits>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "tensor/complex_scalar.h"

namespace {

int unfolded_extent(int in, int pad, int kernel, int stride, int dilation) {
  return (in + 2 * pad - (dilation * (kernel - 1) + 1)) / stride + 1;
}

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
          int x = -pad_cols + j * dilation_cols;
          for (int ox = 0; ox < out_cols; ++ox, x += stride_cols) *columns++ = (x >= 0 && x < width) ? row[x] : T();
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
          T* row = image + y * width;
          int x = -pad_cols + j * dilation_cols;
          for (int ox = 0; ox < out_cols; ++ox, x += stride_cols, ++columns) {
            if (x >= 0 && x < width) {
              if constexpr (std::is_arithmetic_v<T>) {
                row[x] += *columns;
              } else {
                row[x].real += columns->real;
                row[x].imag += columns->imag;
              }
            }
          }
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
