"""Patch extraction, kernel contraction and folding of image batches."""
import numpy as np
import pytest

from zazezad.qnn.qcnn import quanv_functions
from zazezad.qnn.qcnn.quanv_functions import col2im_array, deconv2d, im2col_array


def image_0_to_15():
    return np.arange(16, dtype=np.float64).reshape(1, 1, 4, 4)


def reference_patches(img, kernel, stride, pad):
    """Patch [n, c, ky, kx, oy, ox] read window by window from an explicitly padded copy."""
    (kh, kw), (sh, sw), (ph, pw) = kernel, stride, pad
    n, c, h, w = img.shape
    padded = np.zeros((n, c, h + 2 * ph + sh - 1, w + 2 * pw + sw - 1), img.dtype)
    padded[:, :, ph:ph + h, pw:pw + w] = img
    oh, ow = (h + 2 * ph - kh) // sh + 1, (w + 2 * pw - kw) // sw + 1
    out = np.zeros((n, c, kh, kw, oh, ow), img.dtype)
    for oy in range(oh):
        for ox in range(ow):
            out[..., oy, ox] = padded[:, :, oy * sh:oy * sh + kh, ox * sw:ox * sw + kw]
    return out


def test_patches_of_0_to_15_with_kernel_3():
    col = im2col_array(image_0_to_15(), 3)
    assert col.shape == (1, 1, 3, 3, 2, 2)
    ky, kx, oy, ox = np.meshgrid(*[np.arange(n) for n in (3, 3, 2, 2)], indexing="ij")
    np.testing.assert_array_equal(col[0, 0], 4 * (oy + ky) + (ox + kx))
    matrix = im2col_array(image_0_to_15(), 3, to_matrix=True)
    assert matrix.shape == (4, 9)
    np.testing.assert_array_equal(matrix[1], [1, 2, 3, 5, 6, 7, 9, 10, 11])


@pytest.mark.parametrize("shape, kernel, stride, pad", [
    ((1, 1, 4, 4), (3, 3), (1, 1), (1, 1)),
    ((1, 1, 4, 4), (3, 3), (2, 2), (0, 0)),
    ((2, 3, 5, 7), (2, 3), (1, 2), (0, 1)),
    ((1, 2, 6, 6), (2, 2), (3, 3), (0, 0)),
])
def test_patches_match_window_by_window_reading(shape, kernel, stride, pad):
    img = np.random.default_rng(0).normal(size=shape)
    col = im2col_array(img, kernel, stride, pad)
    np.testing.assert_array_equal(col, reference_patches(img, kernel, stride, pad))
    matrix = im2col_array(img, kernel, stride, pad, to_matrix=True)
    n, c, kh, kw, oh, ow = col.shape
    np.testing.assert_array_equal(matrix, col.transpose(0, 4, 5, 1, 2, 3).reshape(n * oh * ow, c * kh * kw))


def test_patch_view_is_read_only_and_independent_of_the_image():
    img = image_0_to_15()
    col = im2col_array(img, 2)
    with pytest.raises(ValueError):
        col[0, 0, 0, 0, 0, 0] = 99
    img[:] = -1
    assert col[0, 0, 0, 0, 0, 0] == 0
    assert col.dtype == img.dtype


def test_column_major_image_gives_the_same_patches():
    img = np.random.default_rng(1).normal(size=(2, 2, 5, 4))
    np.testing.assert_array_equal(im2col_array(np.asfortranarray(img), 2, 1, 1), im2col_array(img, 2, 1, 1))


@pytest.mark.parametrize("counts", [(3, 2), (2, 3)])
def test_window_count_past_the_padded_image_is_refused(monkeypatch, counts):
    real = quanv_functions.get_conv_outsize
    answers = iter(counts)
    monkeypatch.setattr(quanv_functions, "get_conv_outsize", lambda *a: real(*a) + next(answers) - 2)
    with pytest.raises(ValueError, match="do not fit"):
        im2col_array(image_0_to_15(), 3)


def test_deconv2d_invert_equals_the_axis_swap():
    rng = np.random.default_rng(2)
    x = rng.normal(size=(2, 3, 5, 5))
    kernel = rng.normal(size=(3, 4, 2, 2))
    swapped = np.transpose(kernel, (1, 0, 2, 3)).copy()
    np.testing.assert_allclose(deconv2d(x, swapped, invert=True), deconv2d(x, kernel))
    # Full contraction against a direct sum over channels and kernel offsets.
    direct = np.zeros((2, 4, 4, 4))
    for ky in range(2):
        for kx in range(2):
            direct += np.einsum("ncyx,co->noyx", x[:, :, ky:ky + 4, kx:kx + 4], kernel[:, :, ky, kx])
    np.testing.assert_allclose(deconv2d(x, kernel), direct)


def test_deconv2d_pad_goes_only_to_unwrap_padding():
    rng = np.random.default_rng(3)
    x = rng.normal(size=(1, 2, 6, 6))
    kernel = rng.normal(size=(2, 1, 1, 1))
    full = deconv2d(x, kernel)
    np.testing.assert_allclose(full[0, 0], np.einsum("cyx,c->yx", x[0], kernel[:, 0, 0, 0]))
    np.testing.assert_allclose(deconv2d(x, kernel, pad=(2, 2)), full[..., 2:-2, 2:-2])


@pytest.mark.parametrize("shape, kernel, stride, pad", [
    ((2, 3, 5, 5), 3, 1, 1),
    ((1, 2, 6, 4), (2, 3), (1, 2), (0, 1)),
    ((1, 1, 7, 7), 3, 2, 0),
])
@pytest.mark.parametrize("to_matrix", [False, True])
def test_folding_round_trips(shape, kernel, stride, pad, to_matrix):
    img = np.random.default_rng(4).normal(size=shape).astype(np.float32)
    col = im2col_array(img, kernel, stride, pad, to_matrix)
    back = col2im_array(col, list(shape), kernel, stride, pad, to_matrix)
    assert back.dtype == np.float64 and back.shape == shape
    np.testing.assert_array_equal(back, img.astype(np.float64))


def test_overlaps_average():
    col = np.arange(1, 17, dtype=np.float64).reshape(1, 1, 2, 2, 2, 2)
    img = col2im_array(col, (1, 1, 3, 3), 2)
    # pixel (y, x) receives col[ky, kx, oy, ox] wherever y = ky + oy and x = kx + ox
    expected = np.zeros((3, 3))
    for y in range(3):
        for x in range(3):
            values = [col[0, 0, ky, kx, y - ky, x - kx] for ky in range(2) for kx in range(2)
                      if 0 <= y - ky < 2 and 0 <= x - kx < 2]
            expected[y, x] = np.mean(values)
    np.testing.assert_array_equal(img[0, 0], expected)
    # the centre is the mean of four values, not their sum
    assert img[0, 0, 1, 1] == (col[0, 0, 0, 0, 1, 1] + col[0, 0, 0, 1, 1, 0] + col[0, 0, 1, 0, 0, 1] + col[0, 0, 1, 1, 0, 0]) / 4


def test_uncovered_pixels_are_nan():
    img = np.ones((1, 1, 4, 4))
    with np.errstate(invalid="ignore"):
        back = col2im_array(im2col_array(img, 1, 2), img.shape, 1, 2)
    odd = np.zeros((4, 4), bool)
    odd[1::2, :] = True
    odd[:, 1::2] = True
    np.testing.assert_array_equal(np.isnan(back[0, 0]), odd)
    np.testing.assert_array_equal(back[0, 0][~odd], 1.0)


def test_folding_defaults_and_integer_patches():
    col = np.ones((1, 1, 2, 2, 3, 3), dtype=np.int32)
    back = col2im_array(col, (1, 1, 4, 4), 2)
    assert back.dtype == np.float64
    np.testing.assert_array_equal(back, np.ones((1, 1, 4, 4)))


@pytest.mark.parametrize("call, error", [
    (lambda: im2col_array(np.zeros((2, 4, 4)), 2), ValueError),
    (lambda: im2col_array(np.zeros((1, 1, 4, 4)), (1, 2, 3)), ValueError),
    (lambda: col2im_array(np.zeros((1, 1, 2, 2, 2, 2)), (1, 1, 3), 2), ValueError),
    (lambda: col2im_array(np.zeros(5), (1, 1, 3, 3), 2, to_matrix=True), ValueError),
    (lambda: col2im_array(np.zeros((1, 1, 2, 2, 2, 2), complex), (1, 1, 3, 3), 2), TypeError),
    (lambda: deconv2d(np.zeros((1, 2, 4, 4)), np.zeros((3, 1, 2, 2))), ValueError),
])
def test_errors_pass_through(call, error):
    with pytest.raises(error):
        call()
