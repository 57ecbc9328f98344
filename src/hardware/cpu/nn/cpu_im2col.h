#pragma once
// Unfolding of one image sample into patch columns (im2col) and its adjoint,
// the folding of columns back into an image (col2im). Column buffer rows are
// (channel, kernel row, kernel column), columns (output row, output column),
// row-major; padding is symmetric. Instantiated for float, double and the two
// complex element types.
#include <cstdint>

class ConvolDescriptor;
class ConvolDescriptorT2D;

template <typename T>
void cpu_im2col_kernel(const T* image, int64_t channels, int64_t height, int64_t width, int kernel_rows,
                       int kernel_cols, int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows,
                       int dilation_cols, T* columns);

// Overwrites the whole image; overlapping windows add up, padding is dropped.
template <typename T>
void cpu_col2im_kernel(const T* columns, int64_t channels, int64_t height, int64_t width, int kernel_rows,
                       int kernel_cols, int pad_rows, int pad_cols, int stride_rows, int stride_cols, int dilation_rows,
                       int dilation_cols, T* image);

// Single-precision adapters taking the geometry from a record: mode 0
// unfolds source into destination, mode 1 folds, other modes do nothing.
void im2col_conv2d(ConvolDescriptor* desc, float* source, float* destination, int mode);
void im2col_convT2d(ConvolDescriptorT2D* desc, float* source, float* destination, int mode);
