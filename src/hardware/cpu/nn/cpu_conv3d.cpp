/*
 * Computes a 3-D convolution and its two gradients straight from the definition, summing over the
 * taps in single precision. The three entry points first refuse operands too large for 32-bit
 * indexing, then turn an output position and a tap into an image offset through the same Volume,
 * so they agree on which taps fall on padding. The forward pass overwrites its output, while both
 * gradients add into theirs, so a caller wanting a fresh gradient zeroes it first. Threads split
 * the work so that no two write the same element.
 */
#include "hardware/cpu/nn/cpu_conv3d.h"

#include <cstdint>
#include <string>

#include "utils/engine_threads.h"
#include "utils/error.h"

namespace {

// Image offset within one channel volume seen by an output position through a
// tap, or -1 when the tap falls on padding.
struct Volume {
  // Image extents, then the padding before the first element, then the strides, each in depth,
  // row, column order.
  int D, R, Q, pd, pr, pc, sd, sr, sc;
  int offset(int z, int y, int x, int dz, int dy, int dx) const {
    // With Q = 5, pc = 1 and sc = 2, output x = 0 at tap dx = 0 gives ix = -1, which is padding; x
    // = 2 at dx = 1 gives ix = 4, the last column.
    const int iz = z * sd - pd + dz, iy = y * sr - pr + dy, ix = x * sc - pc + dx;
    if (iz < 0 || iz >= D || iy < 0 || iy >= R || ix < 0 || ix >= Q) return -1;
    return (iz * R + iy) * Q + ix;
  }
};

// The loops index the image, the kernel and the output in 32 bits: larger
// operands are refused, naming their element count.
void refuse_past_32_bits(int B, int C, int D, int R, int Q, int Kn, int kd, int kr, int kc, int od, int orr, int oc) {
  // Widening the first factor makes the whole product 64-bit; a product taken in int could wrap
  // before the comparison sees it.
  const int64_t counts[] = {int64_t(B) * C * D * R * Q, int64_t(Kn) * C * kd * kr * kc, int64_t(B) * Kn * od * orr * oc};
  for (int64_t count : counts) {
    if (count > INT32_MAX) {
      kelto::ErrorMsg("3-D convolution addresses at most 2^31 - 1 elements per operand, got " + std::to_string(count));
    }
  }
}

}  // namespace

void cpu_low_mem_conv3D(int B, int C, int D, int R, int Q, const float* image, int Kn, int kd, int kr, int kc,
                        const float* kernel, int od, int orr, int oc, float* output, int pd, int pr, int pc, int sd,
                        int sr, int sc) {
  refuse_past_32_bits(B, C, D, R, Q, Kn, kd, kr, kc, od, orr, oc);
  const Volume v{D, R, Q, pd, pr, pc, sd, sr, sc};
  const int volume = D * R * Q, taps = kd * kr * kc;
#pragma omp parallel for schedule(dynamic, 1) \
    num_threads(kelto::engine_threads_for(int64_t(B) * Kn * od * orr * oc * taps * C))
  // A thread owns whole samples, so its output slice is its own.
  for (int b = 0; b < B; ++b)
    for (int k = 0; k < Kn; ++k)
      for (int z = 0; z < od; ++z)
        for (int y = 0; y < orr; ++y)
          for (int x = 0; x < oc; ++x) {
            float sum = 0.0f;
            for (int dz = 0; dz < kd; ++dz)
              for (int dy = 0; dy < kr; ++dy)
                for (int dx = 0; dx < kc; ++dx) {
                  const int p = v.offset(z, y, x, dz, dy, dx);
                  // Padding reads as zero, so skipping the tap leaves the sum unchanged.
                  if (p < 0) continue;
                  // The kernel is not flipped: tap (0, 0, 0) meets the lowest image position of
                  // the window. Both gradients rely on this same pairing.
                  const int tap = (dz * kr + dy) * kc + dx;
                  for (int ch = 0; ch < C; ++ch)
                    sum += image[(b * C + ch) * volume + p] * kernel[(k * C + ch) * taps + tap];
                }
            output[(((b * Kn + k) * od + z) * orr + y) * oc + x] = sum;
          }
}

void cpu_low_mem_conv3D_grad(int B, int C, int D, int R, int Q, const float* image, int Kn, int kd, int kr, int kc,
                             float* kernel_grad, int od, int orr, int oc, const float* output_grad, int pd, int pr,
                             int pc, int sd, int sr, int sc) {
  refuse_past_32_bits(B, C, D, R, Q, Kn, kd, kr, kc, od, orr, oc);
  if (B < 1) return;
  const Volume v{D, R, Q, pd, pr, pc, sd, sr, sc};
  const int volume = D * R * Q;
  const int elements = Kn * C * kd * kr * kc;
  for (int b = 0; b < B; ++b) {
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(int64_t(od) * orr * oc)) \
    num_threads(kelto::engine_threads_for(int64_t(elements) * od * orr * oc))
    // One iteration owns one kernel element, so kernel_grad needs no lock; samples run one after
    // another and add in batch order.
    for (int i = 0; i < elements; ++i) {
      // Undoes the kernel layout, column fastest. With C = 2, kd = 2 and kr = kc = 3, i = 31 gives
      // dx = 1, dy = 1, dz = 1, ch = 1, k = 0.
      const int dx = i % kc, dy = (i / kc) % kr, dz = (i / (kc * kr)) % kd;
      const int ch = (i / (kc * kr * kd)) % C, k = i / (kc * kr * kd * C);
      float sum = 0.0f;
      for (int z = 0; z < od; ++z)
        for (int y = 0; y < orr; ++y)
          for (int x = 0; x < oc; ++x) {
            const int p = v.offset(z, y, x, dz, dy, dx);
            if (p < 0) continue;
            sum += image[(b * C + ch) * volume + p] * output_grad[(((b * Kn + k) * od + z) * orr + y) * oc + x];
          }
      kernel_grad[i] += sum;
    }
  }
}

void cpu_low_mem_conv3D_back(int B, int C, int D, int R, int Q, float* image_grad, int Kn, int kd, int kr, int kc,
                             const float* kernel, int od, int orr, int oc, const float* output_grad, int pd, int pr,
                             int pc, int sd, int sr, int sc) {
  refuse_past_32_bits(B, C, D, R, Q, Kn, kd, kr, kc, od, orr, oc);
  const Volume v{D, R, Q, pd, pr, pc, sd, sr, sc};
  const int volume = D * R * Q, taps = kd * kr * kc;
#pragma omp parallel for schedule(dynamic, 1) \
    num_threads(kelto::engine_threads_for(int64_t(B) * C * od * orr * oc * taps * Kn))
  // The split stays at the sample: windows of one sample can overlap, so threads sharing a sample
  // could add to the same image element.
  for (int b = 0; b < B; ++b)
    for (int ch = 0; ch < C; ++ch)
      for (int z = 0; z < od; ++z)
        for (int y = 0; y < orr; ++y)
          for (int x = 0; x < oc; ++x)
            for (int dz = 0; dz < kd; ++dz)
              for (int dy = 0; dy < kr; ++dy)
                for (int dx = 0; dx < kc; ++dx) {
                  const int p = v.offset(z, y, x, dz, dy, dx);
                  if (p < 0) continue;
                  const int tap = (dz * kr + dy) * kc + dx;
                  // The kernels' contributions are gathered first, so the image element is updated
                  // once per output position and tap.
                  float s = 0.0f;
                  for (int k = 0; k < Kn; ++k)
                    s += output_grad[(((b * Kn + k) * od + z) * orr + y) * oc + x] * kernel[(k * C + ch) * taps + tap];
                  image_grad[(b * C + ch) * volume + p] += s;
                }
}
