// Host reductions along the axes of a ReduceDescriptor2 (or over the whole
// tensor): extrema, sums, means, variance, median and cumulative sums. They
// walk the input by strides from the descriptor's shape and axes
// (ReduceLines), so they need no index groups. Sums, means and variances add
// in the blocked order of blocked_sum.h, whose bits do not depend on the team
// size; extrema, medians and cumulative sums keep their element order.
#include "hardware/cpu/cpu_reduce.h"

#include <omp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "hardware/cpu/cpu_extremum_order.h"
#include "hardware/cpu/cpu_median_pick.h"
#include "hardware/cpu/cpu_reduce_element.h"
#include "hardware/cpu/cpu_reduce_lines.h"
#include "hardware/cpu/cpu_sort_order.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/engine_threads.h"
#include "utils/region_errors.h"
#include "utils/error.h"

namespace {

using kelto::reduce_element::add;
using kelto::reduce_element::divide_by_count;
using kelto::reduce_element::part_t;
using kelto::reduce_lines::line_blocked_sums;

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// The single strided step of a one-axis descriptor, or the whole tensor as one
// line for a null descriptor.
ReduceLines single_step(Tensor* in, ReduceDescriptor2* rd) {
  return rd == nullptr ? ReduceLines{1, in->numel, 1} : rd->single_step();
}

// s / n, where an integer or bool sum of no elements gives 0 instead of trapping.
template <typename T>
T mean_of_sum(T s, int64_t n) {
  if constexpr (!std::is_floating_point_v<T> && !kelto::is_complex_scalar<T>::value) {
    if (n == 0) return T{};
  }
  return divide_by_count(s, n);
}

// ---- extrema

using kelto::extremum_beats;
using kelto::extremum_start;

template <typename T, bool kMax>
void extremum_scan_serial(const T* data, int64_t n, T& value, int64_t& position) {
  value = extremum_start<T, kMax>();
  position = 0;
  for (int64_t p = 0; p < n; ++p) {
    const T v = data[p];
    if (extremum_beats<T, kMax>(v, value)) {
      value = v;
      position = p;
    }
  }
}

// Every thread scans the pieces it takes; the merge keeps the extreme value and
// its smallest position, so the result does not depend on the team size.
template <typename T, bool kMax>
void extremum_scan_parallel(const T* data, int64_t n, T& value, int64_t& position) {
  value = extremum_start<T, kMax>();
  position = 0;
#pragma omp parallel num_threads(kelto::engine_threads_for(n))
  {
    T local = extremum_start<T, kMax>();
    int64_t local_position = 0;
#pragma omp for schedule(dynamic, kelto::kChunkElements) nowait
    for (int64_t p = 0; p < n; ++p) {
      if (extremum_beats<T, kMax>(data[p], local)) {
        local = data[p];
        local_position = p;
      }
    }
#pragma omp critical
    {
      if (extremum_beats<T, kMax>(local, value)) {
        value = local;
        position = local_position;
      } else if (local == value && local_position < position) {
        position = local_position;
      }
    }
  }
}

template <bool kMax>
Tensor* whole_extremum_value(Tensor* in) {
  kelto::CheckDev(in->device);
  Tensor* result = nullptr;
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T value;
    int64_t position;
    extremum_scan_parallel<T, kMax>(data_of<T>(in), in->numel, value, position);
    result = new Tensor(std::vector<int64_t>{}, Tensor::option_code(in->dtype, in->device));
    *data_of<T>(result) = value;
  });
  return result;
}

template <bool kMax>
int64_t whole_extremum_position(Tensor* in) {
  int64_t position = 0;
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    T value;
    extremum_scan_parallel<T, kMax>(data_of<T>(in), in->numel, value, position);
  });
  return position;
}

// Along one axis: every line scanned in order from the start value; the
// lines of a non-trailing axis a row of column tiles at a time.
template <bool kMax, bool kPosition>
void grouped_extremum(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  const ReduceLines lines = single_step(in, rd);
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* data = data_of<T>(in);
    const int64_t count = lines.count(), E = lines.extent;
    auto store = [&](int64_t g, T value, int64_t position) {
      if constexpr (kPosition) {
        data_of<int32_t>(out)[g] = static_cast<int32_t>(position);
      } else {
        data_of<T>(out)[g] = value;
      }
    };
    if (lines.inner == 1) {
      if (count == 1) {
        T value;
        int64_t position;
        extremum_scan_parallel<T, kMax>(data, E, value, position);
        return store(0, value, position);
      }
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(E)) num_threads(kelto::engine_threads_for(count * E))
      for (int64_t g = 0; g < count; ++g) {
        T value;
        int64_t position;
        extremum_scan_serial<T, kMax>(data + g * E, E, value, position);
        store(g, value, position);
      }
      return;
    }
    std::unique_ptr<T[]> best(new T[count]);
    std::unique_ptr<int32_t[]> where(new int32_t[count]);
    std::fill(best.get(), best.get() + count, extremum_start<T, kMax>());
    std::fill(where.get(), where.get() + count, 0);
    kelto::reduce_lines::scan_columns(data, lines, [&](int64_t g, int64_t k, T v) {
      const bool better = extremum_beats<T, kMax>(v, best[g]);
      best[g] = better ? v : best[g];
      where[g] = better ? static_cast<int32_t>(k) : where[g];
    });
    for (int64_t g = 0; g < count; ++g) store(g, best[g], where[g]);
  });
}

// ---- sums and means

// Bool and integers of one or two bytes summed into int64. Integers add
// exactly modulo 2^64 in any order, so such a contiguous line is summed in
// 32-bit pieces short enough never to overflow, each piece then added to the
// int64 total: the result of adding element by element, at the pace of a
// float32 sum.
template <typename T, typename A>
constexpr bool kNarrowIntegerSum = std::is_integral_v<T> && sizeof(T) <= 2 && std::is_same_v<A, int64_t>;

constexpr int64_t kNarrowPiece = int64_t(1) << 15;  // |sum| < 2^15 * 2^16

template <typename T>
int64_t narrow_piece_sum(const T* data, int64_t n) {
  int32_t sum = 0;
  if constexpr (std::is_same_v<T, bool>) {
    // Counted as bytes that are not zero: the loop then runs in vector lanes.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
#pragma omp simd reduction(+ : sum)
    for (int64_t i = 0; i < n; ++i) sum += bytes[i] != 0 ? 1 : 0;
  } else {
#pragma omp simd reduction(+ : sum)
    for (int64_t i = 0; i < n; ++i) sum += static_cast<int32_t>(data[i]);
  }
  return sum;
}

template <typename T>
int64_t narrow_line_sum(const T* data, int64_t n, int threads) {
  const int64_t pieces = (n + kNarrowPiece - 1) / kNarrowPiece;
  uint64_t total = 0;  // wraps as int64 sums do
#pragma omp parallel for schedule(static) reduction(+ : total) num_threads(threads) if (threads > 1)
  for (int64_t p = 0; p < pieces; ++p) {
    const int64_t begin = p * kNarrowPiece;
    total += static_cast<uint64_t>(narrow_piece_sum(data + begin, std::min(kNarrowPiece, n - begin)));
  }
  return static_cast<int64_t>(total);
}

template <typename T>
void narrow_line_sums(const T* data, const ReduceLines& lines, int64_t* sums) {
  const int64_t E = lines.extent, count = lines.count();
  const int threads = kelto::engine_threads_for(count * E);
  if (count < threads) {
    // Few long lines: the team shares each line's pieces.
    for (int64_t g = 0; g < count; ++g) sums[g] = narrow_line_sum(data + g * E, E, threads);
    return;
  }
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(E)) num_threads(threads)
  for (int64_t g = 0; g < count; ++g) sums[g] = narrow_line_sum(data + g * E, E, 1);
}

// Runs the strided steps of a reduction in A, the last into `result`, the
// others into scratch lines; the first step reads the input's elements as A.
template <typename T, typename A>
void strided_sum(const T* data, const std::vector<ReduceLines>& steps, A* result) {
  std::unique_ptr<A[]> scratch[2];
  const A* from = nullptr;
  for (size_t s = 0; s < steps.size(); ++s) {
    A* to = result;
    if (s + 1 < steps.size()) {
      scratch[s % 2].reset(new A[steps[s].count()]);
      to = scratch[s % 2].get();
    }
    if (s == 0 && kNarrowIntegerSum<T, A> && steps[s].inner == 1) {
      if constexpr (kNarrowIntegerSum<T, A>) narrow_line_sums(data, steps[s], to);
    } else if (s == 0) {
      line_blocked_sums<A>(steps[s], [data](int64_t offset, int64_t) { return static_cast<A>(data[offset]); }, to);
    } else {
      line_blocked_sums<A>(steps[s], [from](int64_t offset, int64_t) { return from[offset]; }, to);
    }
    from = to;
  }
}

std::vector<ReduceLines> sum_steps(Tensor* in, ReduceDescriptor2* rd) {
  return rd == nullptr ? std::vector<ReduceLines>{ReduceLines{1, in->numel, 1}} : rd->steps();
}

// ---- variance and standard deviation

// Two passes per line (the mean, then the squared deviations from it) in the
// element type; complex inputs give the real sum of both parts' squares.
// Integer and bool results are integer quotients, and a zero divisor gives 0
// for them.
template <typename T, typename R>
void line_variances(const T* data, const ReduceLines& lines, bool unbiased, bool take_sqrt, R* result) {
  const int64_t count = lines.count(), n = lines.extent;
  const int64_t d = unbiased ? n - 1 : n;
  std::unique_ptr<T[]> means(new T[count]);
  line_blocked_sums<T>(lines, [data](int64_t offset, int64_t) { return data[offset]; }, means.get());
  for (int64_t g = 0; g < count; ++g) means[g] = mean_of_sum(means[g], n);
  const T* m = means.get();
  if constexpr (kelto::is_complex_scalar<T>::value) {
    using P = part_t<T>;
    std::unique_ptr<P[]> ssr(new P[count]), ssi(new P[count]);
    line_blocked_sums<P>(lines, [data, m](int64_t offset, int64_t g) {
      const P e = data[offset].real - m[g].real;
      return e * e;
    }, ssr.get());
    line_blocked_sums<P>(lines, [data, m](int64_t offset, int64_t g) {
      const P e = data[offset].imag - m[g].imag;
      return e * e;
    }, ssi.get());
    for (int64_t g = 0; g < count; ++g) {
      const P var = (ssi[g] + ssr[g]) / static_cast<P>(d);
      result[g] = take_sqrt ? static_cast<P>(std::sqrt(var)) : var;
    }
  } else {
    std::unique_ptr<T[]> ss(new T[count]);
    line_blocked_sums<T>(lines, [data, m](int64_t offset, int64_t g) -> T {
      if constexpr (std::is_same_v<T, bool>) {
        return data[offset] != m[g];
      } else {
        const auto e = data[offset] - m[g];
        return static_cast<T>(e * e);
      }
    }, ss.get());
    for (int64_t g = 0; g < count; ++g) {
      T var;
      if constexpr (std::is_floating_point_v<T>) {
        var = ss[g] / static_cast<T>(d);
      } else if constexpr (std::is_same_v<T, bool>) {
        var = d != 0 && (static_cast<int64_t>(ss[g]) / d) != 0;
      } else {
        var = d != 0 ? static_cast<T>(static_cast<int64_t>(ss[g]) / d) : T(0);
      }
      result[g] = take_sqrt ? kelto::reduce_element::element_sqrt(var) : var;
    }
  }
}

// ---- median

// Sorts `b` (n values) stably and returns its median.
template <typename T>
T median_of(std::vector<T>& b) {
  std::stable_sort(b.begin(), b.end(), kelto::ascending_before<T>);
  return kelto::median_of_sorted(b.begin(), static_cast<int64_t>(b.size()));
}

}  // namespace

Tensor* cpu_max_dtypes(Tensor* in) { return whole_extremum_value<true>(in); }
Tensor* cpu_min_dtypes(Tensor* in) { return whole_extremum_value<false>(in); }
int64_t cpu_argmax_dtypes(Tensor* in) { return whole_extremum_position<true>(in); }
int64_t cpu_argmin_dtypes(Tensor* in) { return whole_extremum_position<false>(in); }
void cpu_max_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) { grouped_extremum<true, false>(in, out, rd); }
void cpu_min_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) { grouped_extremum<false, false>(in, out, rd); }
void cpu_argmax_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) { grouped_extremum<true, true>(in, out, rd); }
void cpu_argmin_dtypes(Tensor* in, Tensor* out, ReduceDescriptor2* rd) { grouped_extremum<false, true>(in, out, rd); }

void cpu_sum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  kelto::dispatch_sum_types_or_throw(in->dtype, out->dtype, [&](auto in_tag, auto out_tag) {
    using T = typename decltype(in_tag)::type;
    using A = typename decltype(out_tag)::type;
    strided_sum(data_of<T>(in), sum_steps(in, rd), data_of<A>(out));
  });
}

void cpu_mean_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const std::vector<ReduceLines> steps = sum_steps(in, rd);
    T* result = data_of<T>(out);
    strided_sum(data_of<T>(in), steps, result);
    int64_t n = 1;
    for (const ReduceLines& step : steps) n *= step.extent;
    const int64_t count = steps.back().count();
    for (int64_t g = 0; g < count; ++g) result[g] = mean_of_sum(result[g], n);
  });
}

void cpu_mean_all_grad(Tensor* grad, Tensor* out) {
  kelto::dispatch_floating_dtype(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T g = data_of<T>(grad)[0];
    const int64_t n = out->numel;
    T v;
    if constexpr (kelto::is_complex_scalar<T>::value) {
      using P = part_t<T>;
      const P c = static_cast<P>(n);
      const P denom = c * c + P(0) * P(0);
      v = T((g.real * c + g.imag * P(0)) / denom, (g.imag * c - g.real * P(0)) / denom);
    } else {
      v = g / static_cast<T>(n);
    }
    T* result = data_of<T>(out);
    for (int64_t i = 0; i < n; ++i) result[i] = v;
  });
}

void cpu_var_std_templates(Tensor* in, Tensor* out, bool unbiased, ReduceDescriptor2* rd, bool take_sqrt) {
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    using R = std::conditional_t<kelto::is_complex_scalar<T>::value, part_t<T>, T>;
    line_variances(data_of<T>(in), single_step(in, rd), unbiased, take_sqrt, data_of<R>(out));
  });
}

void cpu_median_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  const ReduceLines lines = single_step(in, rd);
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* data = data_of<T>(in);
    T* result = data_of<T>(out);
    const int64_t count = lines.count(), E = lines.extent, I = lines.inner;
    kelto::RegionErrors errors;
#pragma omp parallel num_threads(kelto::engine_threads_for(count * E))
    {
      // A line's copy, made by the first line a thread takes.
      std::vector<T> line;
#pragma omp for schedule(dynamic, kelto::chunk_for(E))
      for (int64_t g = 0; g < count; ++g) errors.run([&] {
        line.resize(static_cast<size_t>(E));
        const T* first = data + lines.base(g);
        for (int64_t k = 0; k < E; ++k) line[k] = first[k * I];
        result[g] = median_of(line);
      });
    }
    errors.rethrow();
  });
}

// The lines of a scan split into items of one outer index and a tile of up to
// kScanTile columns, so an axis with a single outer index still spreads over
// the team; every line is scanned by one thread in order.
constexpr int64_t kScanTile = 1024;

template <typename Scan>
void scan_items(const ReduceLines& lines, const Scan& scan) {
  const int64_t E = lines.extent, I = lines.inner;
  kelto::reduce_lines::for_column_tiles(lines, kScanTile, kelto::engine_threads_for(lines.count() * E),
                                        [&](int64_t o, int64_t c0, int64_t width) { scan(o * E * I + c0, width); });
}

// Inclusive prefix sums along one axis, in line order, a row of a column tile
// at a time; the sums run in the result's type, each element widened as it is
// read.
void cpu_cumsum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  const ReduceLines lines = single_step(in, rd);
  kelto::dispatch_sum_types_or_throw(in->dtype, out->dtype, [&](auto in_tag, auto out_tag) {
    using T = typename decltype(in_tag)::type;
    using A = typename decltype(out_tag)::type;
    const T* data = data_of<T>(in);
    A* result = data_of<A>(out);
    const int64_t E = lines.extent, I = lines.inner;
    scan_items(lines, [&](int64_t first, int64_t width) {
      const T* src = data + first;
      A* dst = result + first;
      if (E > 0) {
        for (int64_t c = 0; c < width; ++c) dst[c] = add(A{}, static_cast<A>(src[c]));
      }
      for (int64_t k = 1; k < E; ++k)
        for (int64_t c = 0; c < width; ++c) dst[k * I + c] = add(dst[(k - 1) * I + c], static_cast<A>(src[k * I + c]));
    });
  });
}

// Adds the suffix sums of every line of grad into result.
void cpu_cumsumgrad_templates(Tensor* grad, Tensor* result, ReduceDescriptor2* rd) {
  const ReduceLines lines = single_step(grad, rd);
  kelto::dispatch_dtype_or_throw(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g_data = data_of<T>(grad);
    T* r_data = data_of<T>(result);
    const int64_t E = lines.extent, I = lines.inner;
    scan_items(lines, [&](int64_t first, int64_t width) {
      const T* src = g_data + first;
      T* dst = r_data + first;
      T acc[kScanTile];
      std::fill(acc, acc + width, T{});
      for (int64_t k = E; k-- > 0;)
        for (int64_t c = 0; c < width; ++c) {
          acc[c] = add(acc[c], src[k * I + c]);
          dst[k * I + c] = add(dst[k * I + c], acc[c]);
        }
    });
  });
}

void cpu_reduce_sum2D_templates(Tensor* in, Tensor* out, int axis, int accumulate) {
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* a = data_of<T>(in);
    T* o = data_of<T>(out);
    const int64_t rows = in->shape[0];
    const int64_t cols = in->shape[1];
    const int64_t n_out = axis == 0 ? cols : rows;
    if (accumulate == 0) std::fill(o, o + n_out, T{});
    for (int64_t r = 0; r < rows; ++r) {
      const T* row = a + r * cols;
      if (axis == 0) {
        for (int64_t c = 0; c < cols; ++c) o[c] = add(o[c], row[c]);
      } else {
        T acc = o[r];
        for (int64_t c = 0; c < cols; ++c) acc = add(acc, row[c]);
        o[r] = acc;
      }
    }
  });
}
