// The host copies walk their source one merged axis at a time: a run that is
// contiguous in the source too moves as one block, a repeated one as a fill;
// where the innermost result axis steps through the source (a transposing
// permute), square tiles of it and the source's contiguous axis move
// together, so every cache line read and written is used whole. No index
// list is built. Above the serial limit the work is cut into pieces that
// threads take as they come free; the bytes written do not depend on the split.
#include "hardware/cpu/cpu_strided_copy.h"

#include <algorithm>
#include <cstring>

#include "hardware/cpu/cpu_element_width.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"

namespace kelto {
namespace cpu {
namespace {

using element::CopyGeometry;
constexpr int kMaxAxes = element::CopyGeometry::kCapacity;

// About this many elements per piece a thread takes.
constexpr int64_t kPieceElements = 16384;
// Rows longer than this are cut into segments, so a few long rows still spread over the team.
constexpr int64_t kSegmentElements = 65536;
// The side of a transposed tile, in elements.
constexpr int64_t kTile = 32;
constexpr int64_t kBulkPieceBytes = 256 * 1024;

// Source and result offsets over a chosen subset of a geometry's axes, stepped
// in row-major order of that subset.
struct Odometer {
  int n = 0;
  int64_t extent[kMaxAxes], src_step[kMaxAxes], dst_step[kMaxAxes];
  int64_t coord[kMaxAxes];
  int64_t src = 0, dst = 0;

  // The axes of `g` below `end`, without `skipped` (-1 for none).
  Odometer(const CopyGeometry& g, int end, int skipped) {
    for (int d = 0; d < end; ++d) {
      if (d == skipped) continue;
      extent[n] = g.extent[d];
      src_step[n] = g.a_stride[d];
      dst_step[n] = g.b_stride[d];
      ++n;
    }
  }

  void start(int64_t index) {
    src = dst = 0;
    for (int d = n - 1; d >= 0; --d) {
      coord[d] = index % extent[d];
      index /= extent[d];
      src += coord[d] * src_step[d];
      dst += coord[d] * dst_step[d];
    }
  }

  void advance() {
    for (int d = n - 1; d >= 0; --d) {
      src += src_step[d];
      dst += dst_step[d];
      if (++coord[d] < extent[d]) return;
      src -= src_step[d] * extent[d];
      dst -= dst_step[d] * extent[d];
      coord[d] = 0;
    }
  }
};

template <typename W>
inline void copy_row(const W* in, W* out, int64_t n, int64_t stride) {
  if (stride == 1) {
    std::memcpy(out, in, static_cast<size_t>(n) * sizeof(W));
  } else if (stride == 0) {
    std::fill(out, out + n, in[0]);
  } else {
    for (int64_t j = 0; j < n; ++j) out[j] = in[j * stride];
  }
}

// Rows of the innermost merged axis, each from its own source run.
template <typename W>
void copy_rows(const W* in, W* out, const CopyGeometry& g, int64_t count) {
  const int inner = g.axes - 1;
  const int64_t width = g.extent[inner], stride = g.a_stride[inner], rows = count / width;
  if (width > kSegmentElements) {
    const int64_t segments = (width + kSegmentElements - 1) / kSegmentElements;
    for_chunks(rows * segments, 1, wanted_threads_for(count), [&](int64_t begin, int64_t end) {
      Odometer rows_walk(g, inner, -1);
      for (int64_t u = begin; u < end; ++u) {
        const int64_t r = u / segments, first = (u % segments) * kSegmentElements;
        rows_walk.start(r);
        copy_row(in + rows_walk.src + first * stride, out + r * width + first,
                 std::min(kSegmentElements, width - first), stride);
      }
    });
    return;
  }
  for_chunks(rows, std::max<int64_t>(1, kPieceElements / width), wanted_threads_for(count), [&](int64_t begin, int64_t end) {
    Odometer rows_walk(g, inner, -1);
    rows_walk.start(begin);
    for (int64_t r = begin; r < end; ++r, rows_walk.advance()) {
      copy_row(in + rows_walk.src, out + r * width, width, stride);
    }
  });
}

// The innermost result axis steps through the source by `a_stride > 1`,
// and result axis `k` is the source's contiguous one: planes of those two
// axes, moved in square tiles.
template <typename W>
void copy_transposed(const W* in, W* out, const CopyGeometry& g, int64_t count, int k) {
  const int inner = g.axes - 1;
  const int64_t width = g.extent[inner], stride = g.a_stride[inner];
  const int64_t height = g.extent[k], out_step = g.b_stride[k];
  const int64_t bands = (height + kTile - 1) / kTile, planes = count / (width * height);
  const int64_t grain = std::max<int64_t>(1, kPieceElements / (kTile * width));
  for_chunks(planes * bands, grain, wanted_threads_for(count), [&](int64_t begin, int64_t end) {
    Odometer planes_walk(g, inner, k);
    for (int64_t u = begin; u < end; ++u) {
      if (u == begin || u % bands == 0) planes_walk.start(u / bands);
      const W* src = in + planes_walk.src;
      W* dst = out + planes_walk.dst;
      const int64_t i0 = (u % bands) * kTile, i1 = std::min(height, i0 + kTile);
      if (i1 - i0 == 2) {
        // Two result rows (a wire of a state moved to the front): one pass
        // along the source, both rows written in order.
        W* first = dst + i0 * out_step;
        W* second = first + out_step;
        const W* from = src + i0;
        for (int64_t j = 0; j < width; ++j) {
          first[j] = from[j * stride];
          second[j] = from[j * stride + 1];
        }
        continue;
      }
      for (int64_t j0 = 0; j0 < width; j0 += kTile) {
        const int64_t j1 = std::min(width, j0 + kTile);
        for (int64_t i = i0; i < i1; ++i) {
          for (int64_t j = j0; j < j1; ++j) dst[i * out_step + j] = src[i + j * stride];
        }
      }
    }
  });
}

template <typename W>
void strided_copy(const W* in, W* out, const CopyGeometry& g, int64_t count) {
  if (count <= 0) return;
  if (g.axes == 0) {
    out[0] = in[0];
    return;
  }
  const int inner = g.axes - 1;
  if (g.a_stride[inner] > 1) {
    for (int k = 0; k < inner; ++k) {
      if (g.a_stride[k] == 1) {
        copy_transposed(in, out, g, count, k);
        return;
      }
    }
  }
  copy_rows(in, out, g, count);
}

}  // namespace
}  // namespace cpu
}  // namespace kelto

void cpu_strided_copy(Tensor* in, Tensor* out, const kelto::element::CopyGeometry& g) {
  kelto::cpu::dispatch_width_or_throw(in->dtype, [&](auto tag) {
    using W = typename decltype(tag)::type;
    kelto::cpu::strided_copy(static_cast<const W*>(in->getRawData()), static_cast<W*>(out->getRawData()), g,
                             out->Size());
  });
}

void cpu_bulk_copy(const void* src, void* dst, int64_t count, int64_t bytes_each) {
  const int64_t bytes = count * bytes_each;
  if (bytes <= 0) return;
  const char* from = static_cast<const char*>(src);
  char* to = static_cast<char*>(dst);
  kelto::for_chunks(bytes, kelto::cpu::kBulkPieceBytes, kelto::wanted_threads_for(count), [&](int64_t begin, int64_t end) {
    std::memcpy(to + begin, from + begin, static_cast<size_t>(end - begin));
  });
}
