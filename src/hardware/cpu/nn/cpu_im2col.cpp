#include "hardware/cpu/nn/cpu_im2col.h"

#include <algorithm>
#include <cstdint>

#include "descriptors/descriptor_conv2D.h"
#include "descriptors/descriptor_convT2D.h"
#include "tensor/complex_scalar.h"

namespace {

int64_t unfolded_extent(int64_t in, int pad, int kernel, int stride, int dilation) {
  return (in + 2 * int64_t(pad) - (int64_t(dilation) * (kernel - 1) + 1)) / stride + 1;
}

// The outputs [first, last) along one axis whose input position
// origin + o * stride lies inside [0, extent); the ones before and after read
// the padding. Splitting so keeps the copy loops free of bounds tests; the
// split of a tap is found once, not per output row. The record's stride is
// positive (the descriptor refuses others).
struct InsideSpan {
  int64_t first, last;
  InsideSpan(int64_t origin, int stride, int64_t extent, int64_t count) {
    const int64_t step = stride;
    const auto outputs_before = [&](int64_t bound) {  // o with origin + o * step < bound
      return std::clamp<int64_t>((bound - origin + step - 1) / step, 0, count);
    };
    first = origin >= 0 ? 0 : outputs_before(0);
    last = std::max(first, origin >= extent ? 0 : outputs_before(extent));
  }
  bool empty() const { return last <= first; }
};

// One kernel tap (channel, kernel row, kernel column) of an unfold: where its
// output rows and columns meet the image.
struct Tap {
  InsideSpan rows, cols;
  int64_t y0, x0;
};

// Calls tap_body(tap) for every (channel, kernel row, kernel column) in column
// buffer order, with `image` at the tap's channel plane.
template <typename T, typename Body>
void for_each_tap(T* image, int64_t channels, int64_t height, int64_t width, int kernel_rows, int kernel_cols,
                  int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows, int dilation_cols,
                  int64_t out_rows, int64_t out_cols, Body&& tap_body) {
  const int64_t plane = height * width;
  for (int64_t c = 0; c < channels; ++c) {
    for (int i = 0; i < kernel_rows; ++i) {
      const int64_t y0 = -int64_t(pad_rows) + int64_t(i) * dilation_rows;
      const InsideSpan rows(y0, stride_rows, height, out_rows);
      for (int j = 0; j < kernel_cols; ++j) {
        const int64_t x0 = -int64_t(pad_cols) + int64_t(j) * dilation_cols;
        tap_body(image + c * plane, Tap{rows, InsideSpan(x0, stride_cols, width, out_cols), y0, x0});
      }
    }
  }
}

}  // namespace

template <typename T>
void cpu_im2col_kernel(const T* image, int64_t channels, int64_t height, int64_t width, int kernel_rows,
                       int kernel_cols, int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows,
                       int dilation_cols, T* columns) {
  const int64_t out_rows = unfolded_extent(height, pad_rows, kernel_rows, stride_rows, dilation_rows);
  const int64_t out_cols = unfolded_extent(width, pad_cols, kernel_cols, stride_cols, dilation_cols);
  if (kernel_rows <= 0 || out_rows <= 0 || out_cols <= 0) return;
  const int64_t tap_size = out_rows * out_cols;
  const int64_t row_step = stride_rows * width;
  for_each_tap(image, channels, height, width, kernel_rows, kernel_cols, pad_rows, pad_cols, stride_rows,
               stride_cols, dilation_rows, dilation_cols, out_rows, out_cols, [&](const T* plane, const Tap& t) {
    T* out = columns;
    columns += tap_size;
    if (t.rows.empty() || t.cols.empty()) {
      std::fill(out, columns, T());
      return;
    }
    std::fill(out, out + t.rows.first * out_cols, T());
    const T* source = plane + (t.y0 + t.rows.first * stride_rows) * width + t.x0 + t.cols.first * stride_cols;
    if (out_cols == 1) {
      // Rows one element wide (a 1-D convolution): the tap is one gather down
      // the image's column, without a call per element.
      for (int64_t oy = t.rows.first; oy < t.rows.last; ++oy, source += row_step) out[oy] = *source;
    } else {
      const int64_t inside = t.cols.last - t.cols.first;
      for (int64_t oy = t.rows.first; oy < t.rows.last; ++oy, source += row_step) {
        T* row = out + oy * out_cols;
        std::fill(row, row + t.cols.first, T());
        if (stride_cols == 1) {
          std::copy(source, source + inside, row + t.cols.first);
        } else {
          const T* from = source;
          for (int64_t ox = t.cols.first; ox < t.cols.last; ++ox, from += stride_cols) row[ox] = *from;
        }
        std::fill(row + t.cols.last, row + out_cols, T());
      }
    }
    std::fill(out + t.rows.last * out_cols, columns, T());
  });
}

template <typename T>
void cpu_col2im_kernel(const T* columns, int64_t channels, int64_t height, int64_t width, int kernel_rows,
                       int kernel_cols, int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows,
                       int dilation_cols, T* image) {
  std::fill(image, image + channels * height * width, T());
  const int64_t out_rows = unfolded_extent(height, pad_rows, kernel_rows, stride_rows, dilation_rows);
  const int64_t out_cols = unfolded_extent(width, pad_cols, kernel_cols, stride_cols, dilation_cols);
  if (channels == 0 || kernel_rows <= 0 || out_rows <= 0 || out_cols <= 0) return;
  const int64_t tap_size = out_rows * out_cols;
  const int64_t row_step = stride_rows * width;
  // Every image element adds its windows in (tap, output row, output column)
  // order, as the definition does, so the sums round alike.
  for_each_tap(image, channels, height, width, kernel_rows, kernel_cols, pad_rows, pad_cols, stride_rows,
               stride_cols, dilation_rows, dilation_cols, out_rows, out_cols, [&](T* target_plane, const Tap& t) {
    const T* in = columns;
    columns += tap_size;
    if (t.rows.empty() || t.cols.empty()) return;
    T* target = target_plane + (t.y0 + t.rows.first * stride_rows) * width + t.x0 + t.cols.first * stride_cols;
    for (int64_t oy = t.rows.first; oy < t.rows.last; ++oy, target += row_step) {
      const T* row = in + oy * out_cols;
      T* to = target;
      for (int64_t ox = t.cols.first; ox < t.cols.last; ++ox, to += stride_cols) *to += row[ox];
    }
  });
}

#define KELTO_INSTANTIATE_IM2COL(T)                                                                            \
  template void cpu_im2col_kernel<T>(const T*, int64_t, int64_t, int64_t, int, int, int, int, int, int, int, int, T*); \
  template void cpu_col2im_kernel<T>(const T*, int64_t, int64_t, int64_t, int, int, int, int, int, int, int, int, T*);
KELTO_INSTANTIATE_IM2COL(float)
KELTO_INSTANTIATE_IM2COL(double)
KELTO_INSTANTIATE_IM2COL(complex_scalar::complex<float>)
KELTO_INSTANTIATE_IM2COL(complex_scalar::complex<double>)
#undef KELTO_INSTANTIATE_IM2COL

namespace {

template <typename Desc>
void im2col_adapter(const Desc* d, int64_t channels, int64_t height, int64_t width, float* source, float* destination,
                    int mode) {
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
  im2col_adapter(d, d->_input_channel, d->_input_rows, d->_input_cols, source, destination, mode);
}

void im2col_convT2d(ConvolDescriptorT2D* d, float* source, float* destination, int mode) {
  im2col_adapter(d, d->_output_channels, d->_output_rows, d->_output_cols, source, destination, mode);
}
