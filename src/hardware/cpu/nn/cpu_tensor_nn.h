#pragma once
// Host pixel shuffle and unshuffle over the last three axes [C, H, W] (leading
// axes folded into one batch), any dtype. `out` is allocated by the caller.
class Tensor;

// Raises unless `in` has rank 3 or more, r >= 1, the extents divide by the
// factor (shuffle: C by r*r; unshuffle: H and W by r) and `out` matches in
// size and dtype. Both devices' shuffles check through it.
void check_pixel_shuffle_operands(Tensor* in, Tensor* out, int r, bool shuffle);
// out[n, c, h*r + i, w*r + j] = in[n, c*r*r + i*r + j, h, w].
void subpixel_cpu_impl(Tensor* in, Tensor* out, int r);
// out[n, c*r*r + i*r + j, y, x] = in[n, c, y*r + i, x*r + j].
void pixel_unshuffle_cpu_impl(Tensor* in, Tensor* out, int r);
