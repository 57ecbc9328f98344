// Host reductions over the index groups of a ReduceDescriptor2 (or the whole
// tensor): extrema, sums, means, variance, median and cumulative sums.
#include "hardware/cpu/cpu_reduce.h"

#include <omp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "descriptors/descriptor_reduce.h"
#include "tensor/dtypes.h"
#include "hardware/cpu/cpu_reduce_element.h"
#include "hardware/cpu/cpu_sort_order.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/engine_threads.h"
#include "hardware/elementwise/blocked_sum.h"

namespace {

using kelto::reduce_element::add;
using kelto::reduce_element::divide_by_count;
using kelto::reduce_element::ordered_parallel_sum;
using kelto::reduce_element::part_t;

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

int32_t group_count(ReduceDescriptor2* rd) { return static_cast<int32_t>(rd->index_groups.size()); }

// ---- extrema

// The scan starts from the type's extreme finite value and only a strictly
// better element replaces it, so NaN is never chosen and ties keep the first.
template <typename T, bool kMax>
constexpr T extremum_start() {
  if constexpr (std::is_same_v<T, bool>) {
    return !kMax;
  } else if constexpr (kMax) {
    return std::numeric_limits<T>::lowest();
  } else {
    return std::numeric_limits<T>::max();
  }
}

template <typename T, bool kMax>
inline bool strictly_better(T candidate, T best) {
  return kMax ? candidate > best : candidate < best;
}

template <typename T>
inline T element_at(const T* data, const int32_t* list, int32_t p) {
  return list != nullptr ? data[list[p]] : data[p];
}

template <typename T, bool kMax>
void extremum_scan_serial(const T* data, int32_t n, const int32_t* list, T& value, int64_t& position) {
  value = extremum_start<T, kMax>();
  position = 0;
  for (int32_t p = 0; p < n; ++p) {
    const T v = element_at(data, list, p);
    if (strictly_better<T, kMax>(v, value)) {
      value = v;
      position = p;
    }
  }
}

// Every thread scans its static share; the merge keeps the extreme value and
// its smallest position, so the result does not depend on the team size.
template <typename T, bool kMax>
void extremum_scan_parallel(const T* data, int32_t n, T& value, int64_t& position) {
  value = extremum_start<T, kMax>();
  position = 0;
#pragma omp parallel num_threads(kelto::engine_threads())
  {
    T local = extremum_start<T, kMax>();
    int64_t local_position = 0;
#pragma omp for schedule(static) nowait
    for (int32_t p = 0; p < n; ++p) {
      if (strictly_better<T, kMax>(data[p], local)) {
        local = data[p];
        local_position = p;
      }
    }
#pragma omp critical
    {
      if (strictly_better<T, kMax>(local, value)) {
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
    extremum_scan_parallel<T, kMax>(data_of<T>(in), static_cast<int32_t>(in->numel), value, position);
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
    extremum_scan_parallel<T, kMax>(data_of<T>(in), static_cast<int32_t>(in->numel), value, position);
  });
  return position;
}

template <bool kMax, bool kPosition>
void grouped_extremum(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* data = data_of<T>(in);
    const int32_t groups = group_count(rd);
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
    for (int32_t g = 0; g < groups; ++g) {
      const auto& list = rd->index_groups[g];
      T value;
      int64_t position;
      extremum_scan_serial<T, kMax>(data, static_cast<int32_t>(list.size()), list.data(), value, position);
      if constexpr (kPosition) {
        data_of<int32_t>(out)[g] = static_cast<int32_t>(position);
      } else {
        data_of<T>(out)[g] = value;
      }
    }
  });
}

// ---- sums and means

template <typename T>
T sum_of(const T* data, int64_t n, const int32_t* list) {
  T acc{};
  for (int64_t k = 0; k < n; ++k) acc = add(acc, list != nullptr ? data[list[k]] : data[k]);
  return acc;
}

// The whole-buffer sum: blocks in parallel, combined in block order, so the
// bits do not depend on the team.
template <typename T>
T whole_sum(const T* data, int64_t n) {
  using kelto::element::block_sum;
  const int64_t blocks = kelto::element::sum_block_count(n);
  if (blocks <= 1) return blocks == 0 ? T{} : block_sum(data, n, 0);
  std::unique_ptr<T[]> sums(new T[blocks]);
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads_for(n))
  for (int64_t b = 0; b < blocks; ++b) sums[b] = block_sum(data, n, b);
  return kelto::element::combine_block_sums(sums.get(), blocks);
}

template <typename A, typename Term>
A sum_terms(int64_t count, bool parallel, Term term) {
  if (parallel) return ordered_parallel_sum<A>(count, term);
  A acc{};
  for (int64_t i = 0; i < count; ++i) acc = add(acc, term(i));
  return acc;
}

// ---- variance and standard deviation

// Two passes (mean, then squared deviations) in the element type; integer and
// bool results are integer quotients, and a zero divisor gives 0 for them.
template <typename T>
auto variance_of(const T* data, int64_t n, const int32_t* list, bool unbiased, bool take_sqrt, bool parallel) {
  auto at = [&](int64_t i) { return list != nullptr ? data[list[i]] : data[i]; };
  const int64_t d = unbiased ? n - 1 : n;
  if constexpr (kelto::is_complex_scalar<T>::value) {
    using P = part_t<T>;
    const T mean = divide_by_count(sum_terms<T>(n, parallel, at), n);
    const P ssr = sum_terms<P>(n, parallel, [&](int64_t i) {
      const P e = at(i).real - mean.real;
      return e * e;
    });
    const P ssi = sum_terms<P>(n, parallel, [&](int64_t i) {
      const P e = at(i).imag - mean.imag;
      return e * e;
    });
    const P var = (ssi + ssr) / static_cast<P>(d);
    return take_sqrt ? static_cast<P>(std::sqrt(var)) : var;
  } else {
    const T mean = divide_by_count(sum_terms<T>(n, parallel, at), n);
    const T ss = sum_terms<T>(n, parallel, [&](int64_t i) -> T {
      if constexpr (std::is_same_v<T, bool>) {
        return at(i) != mean;
      } else {
        const auto e = at(i) - mean;
        return static_cast<T>(e * e);
      }
    });
    T var;
    if constexpr (std::is_floating_point_v<T>) {
      var = ss / static_cast<T>(d);
    } else if constexpr (std::is_same_v<T, bool>) {
      var = d != 0 && (static_cast<int64_t>(ss) / d) != 0;
    } else {
      var = d != 0 ? static_cast<T>(static_cast<int64_t>(ss) / d) : T(0);
    }
    return take_sqrt ? kelto::reduce_element::element_sqrt(var) : var;
  }
}

// ---- median

template <typename T>
T median_of(const T* data, int64_t n, const int32_t* list) {
  std::vector<T> b(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) b[k] = list != nullptr ? data[list[k]] : data[k];
  std::sort(b.begin(), b.end(), kelto::ascending_before<T>);
  const int64_t h = n / 2;
  if (n % 2 == 1) return b[h];
  if constexpr (std::is_floating_point_v<T>) {
    return T(0.5) * b[h] + T(0.5) * b[h - 1];
  } else {
    // Each middle value is halved first: [3, 5] gives 3, [1, 1] gives 0.
    return static_cast<T>(b[h - 1] / 2 + b[h] / 2);
  }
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
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* data = data_of<T>(in);
    T* result = data_of<T>(out);
    if (rd == nullptr) {
      result[0] = whole_sum(data, in->numel);
      return;
    }
    const int32_t groups = group_count(rd);
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
    for (int32_t g = 0; g < groups; ++g) {
      const auto& list = rd->index_groups[g];
      result[g] = sum_of(data, static_cast<int64_t>(list.size()), list.data());
    }
  });
}

void cpu_mean_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* data = data_of<T>(in);
    T* result = data_of<T>(out);
    if (rd == nullptr) {
      result[0] = divide_by_count(whole_sum(data, in->numel), in->numel);
      return;
    }
    const int32_t groups = group_count(rd);
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
    for (int32_t g = 0; g < groups; ++g) {
      const auto& list = rd->index_groups[g];
      const int64_t n = static_cast<int64_t>(list.size());
      result[g] = divide_by_count(sum_of(data, n, list.data()), n);
    }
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
    const T* data = data_of<T>(in);
    R* result = data_of<R>(out);
    if (rd == nullptr) {
      result[0] = variance_of(data, in->numel, nullptr, unbiased, take_sqrt, true);
      return;
    }
    const int32_t groups = group_count(rd);
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
    for (int32_t g = 0; g < groups; ++g) {
      const auto& list = rd->index_groups[g];
      result[g] = variance_of(data, static_cast<int64_t>(list.size()), list.data(), unbiased, take_sqrt, false);
    }
  });
}

void cpu_median_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  kelto::dispatch_real_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* data = data_of<T>(in);
    T* result = data_of<T>(out);
    if (rd == nullptr) {
      result[0] = median_of(data, in->numel, nullptr);
      return;
    }
    for (size_t g = 0; g < rd->index_groups.size(); ++g) {
      const auto& list = rd->index_groups[g];
      result[g] = median_of(data, static_cast<int64_t>(list.size()), list.data());
    }
  });
}

void cpu_cumsum_templates(Tensor* in, Tensor* out, ReduceDescriptor2* rd) {
  kelto::dispatch_dtype_or_throw(in->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* data = data_of<T>(in);
    T* result = data_of<T>(out);
    const int32_t groups = group_count(rd);
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
    for (int32_t g = 0; g < groups; ++g) {
      T acc{};
      for (int32_t offset : rd->index_groups[g]) {
        acc = add(acc, data[offset]);
        result[offset] = acc;
      }
    }
  });
}

void cpu_cumsumgrad_templates(Tensor* grad, Tensor* result, ReduceDescriptor2* rd) {
  kelto::dispatch_dtype_or_throw(grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g_data = data_of<T>(grad);
    T* r_data = data_of<T>(result);
    const int32_t groups = group_count(rd);
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
    for (int32_t g = 0; g < groups; ++g) {
      const auto& list = rd->index_groups[g];
      T acc{};
      for (size_t j = list.size(); j-- > 0;) {
        acc = add(acc, g_data[list[j]]);
        r_data[list[j]] = add(r_data[list[j]], acc);
      }
    }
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
      const T* row = a + static_cast<int32_t>(r * cols);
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
