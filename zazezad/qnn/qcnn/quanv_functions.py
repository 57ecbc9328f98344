"""
Quanv_functions
"""
import numpy as np

from zazezad.utils.utils import pair, get_conv_outsize, unwrap_padding


def deconv2d(x, kernel, pad=(0, 0), invert=False):
    pad = pair(pad)
    kernel_size = kernel.shape
    col = im2col_array(x, kernel_size[-2:])
    kernel_axis = 1 if invert else 0
    y = np.tensordot(col, kernel, ((1, 2, 3), (kernel_axis, 2, 3)))
    y = np.transpose(y, (0, 3, 1, 2))
    return unwrap_padding(y, pad)


def col2im_array(col, img_shape, kernel_size, stride=1, pad=0, to_matrix=False):
    """
    Implements the col to image tools

    ## Parameters
    col: the convolution of image
    img_shape: the shape of image and the shape is N * C * H * W
    kernel_size: the filter size and the shape is KH * KW
    stride: the length of one step and the shape is SH * SW
    pad: pad with 0 and the shape is PH * PW
    to_matrix: convert or not into matrix
    """
    N, C, H, W = img_shape
    KH, KW = pair(kernel_size)
    SH, SW = pair(stride)
    PH, PW = pair(pad)
    OH = get_conv_outsize(H, KH, SH, PH)
    OW = get_conv_outsize(W, KW, SW, PW)
    if to_matrix:
        col = col.reshape(N, OH, OW, C, KH, KW).transpose(0, 3, 4, 5, 1, 2)
    img = np.zeros((N, C, H + 2 * PH + SH - 1, W + 2 * PW + SW - 1))
    weight = np.zeros_like(img)
    col_ones = np.ones_like(col)
    for y in range(KH):
        y_max = y + SH * OH
        for x in range(KW):
            x_max = x + SW * OW
            img[:, :, y:y_max:SH, x:x_max:SW] += col[:, :, y, x, :, :]
            weight[:, :, y:y_max:SH, x:x_max:SW] += col_ones[:, :, y, x, :, :]
    # A pixel no window covers is 0 / 0: NaN marks it.
    return img[:, :, PH:H + PH, PW:W + PW] / weight[:, :, PH:H + PH, PW:W + PW]


def _check_windows_fit(axis, count, kernel, stride, padded):
    # The strided view reads wherever its strides point: a count past the padded
    # extent would read memory outside the image.
    if count > 0 and (count - 1) * stride + kernel > padded:
        raise ValueError("im2col_array: %d window %s of kernel %d at stride %d do not fit in %d padded %s"
                         % (count, axis, kernel, stride, padded, axis))


def im2col_array(img, kernel_size, stride=1, pad=0, to_matrix=False):
    """
    Implements the image to col tools

    ## Parameters
    img: the input img and the shape is N * C * H * W
    kernel_size: the filter and the shape is KH * KW
    stride: the length of one step and the shape is SH * SW
    pad: pad with 0 and the shape is PH * PW
    to_matrix: convert or not into matrix
    """
    N, C, H, W = img.shape
    KH, KW = pair(kernel_size)
    SH, SW = pair(stride)
    PH, PW = pair(pad)
    OH = get_conv_outsize(H, KH, SH, PH)
    OW = get_conv_outsize(W, KW, SW, PW)
    padded = np.pad(img, [(0, 0), (0, 0), (PH, PH + SH - 1), (PW, PW + SW - 1)],
                    mode="constant", constant_values=(0,))
    _check_windows_fit("rows", OH, KH, SH, padded.shape[2])
    _check_windows_fit("columns", OW, KW, SW, padded.shape[3])
    byte_strides = list(padded.strides) + [padded.strides[2], padded.strides[3]]
    byte_strides[4] *= SH
    byte_strides[5] *= SW
    col = np.lib.stride_tricks.as_strided(padded, shape=(N, C, KH, KW, OH, OW), strides=byte_strides,
                                          writeable=False)
    if to_matrix:
        col = col.transpose((0, 4, 5, 1, 2, 3)).reshape(N * OH * OW, -1)
    return col
