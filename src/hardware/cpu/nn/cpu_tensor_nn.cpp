#include "hardware/cpu/nn/cpu_tensor_nn.h"

#include <cstdint>
#include <string>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// The shuffle geometry of a [..., C, H, W] input: n batches of `channels`
// planes in the input layout, C / r^2 groups in the shuffled layout.
struct Shuffle {
  int64_t batches, channels, height, width;
};

Shuffle checked_geometry(Tensor* in, Tensor* out, int r, bool shuffle) {
  const char* name = shuffle ? "pixel_shuffle" : "pixel_unshuffle";
  if (in->ndim < 3 || r < 1) kelto::ErrorMsg(std::string(name) + " needs an input of rank 3 or more and a factor >= 1");
  const int64_t C = in->shape[in->ndim - 3], H = in->shape[in->ndim - 2], W = in->shape[in->ndim - 1];
  const int64_t rr = static_cast<int64_t>(r) * r;
  const bool divisible = shuffle ? C % rr == 0 : (H % r == 0 && W % r == 0);
  if (!divisible || out->numel != in->numel || out->dtype != in->dtype)
    kelto::ErrorMsg(std::string(name) + ": extents not divisible by the factor, or output of another size or dtype");
  return {in->numel / (C * H * W), C, H, W};
}

template <typename T>
void shuffle_copy(const T* in, T* out, const Shuffle& s, int64_t r, bool shuffle) {
  // Shuffle: the input channel c*r*r + i*r + j at (h, w) goes to the output
  // channel c at (h*r + i, w*r + j). Unshuffle is the same map read backwards.
  const int64_t groups = shuffle ? s.channels / (r * r) : s.channels;
  const int64_t h = shuffle ? s.height : s.height / r, w = shuffle ? s.width : s.width / r;
  const int64_t plane_small = h * w, plane_large = plane_small * r * r;
  for (int64_t n = 0; n < s.batches; ++n)
    for (int64_t c = 0; c < groups; ++c)
      for (int64_t i = 0; i < r; ++i)
        for (int64_t j = 0; j < r; ++j)
          for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
              const int64_t small = ((n * groups + c) * r * r + i * r + j) * plane_small + y * w + x;
              const int64_t large = (n * groups + c) * plane_large + (y * r + i) * (w * r) + x * r + j;
              if (shuffle) {
                out[large] = in[small];
              } else {
                out[small] = in[large];
              }
            }
}

void run(Tensor* in, Tensor* out, int r, bool shuffle) {
  const Shuffle s = checked_geometry(in, out, r, shuffle);
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    shuffle_copy<T>(static_cast<const T*>(in->getRawData()), static_cast<T*>(out->getRawData()), s, r, shuffle);
  });
}

}  // namespace

void check_pixel_shuffle_operands(Tensor* in, Tensor* out, int r, bool shuffle) {
  checked_geometry(in, out, r, shuffle);
}

void subpixel_cpu_impl(Tensor* in, Tensor* out, int r) { run(in, out, r, true); }

void pixel_unshuffle_cpu_impl(Tensor* in, Tensor* out, int r) { run(in, out, r, false); }
