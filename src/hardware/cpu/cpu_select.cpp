#include "hardware/cpu/cpu_select.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "descriptors/descriptor_tensor.h"
#include "hardware/cpu/cpu_accumulate.h"
#include "hardware/cpu/cpu_element_width.h"
#include "hardware/cpu/cpu_fill_run.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/engine_threads.h"

namespace {

using kelto::SelectionWalk;

template <typename T>
T* data_of(Tensor* t) {
  return static_cast<T*>(t->getRawData());
}

// About this many bytes per piece a thread takes.
constexpr int64_t kPieceBytes = 256 * 1024;
// Fewer bytes than this move on the calling thread: one thread moves a MiB in
// about as long as a woken team thread may take to find a free core.
constexpr int64_t kTeamBytes = 2 * 1024 * 1024;

// Calls row(j, at, k0, k1) over `count` selected elements: positions k0..k1-1
// of the innermost axis of one row, j the selection index of position k0 and
// `at` the tensor offset of the row's position 0. On the team, in pieces taken
// as threads come free, when `parallel`; else in selection order on the
// calling thread.
template <typename Row>
void for_rows(const SelectionWalk& w, int64_t count, int64_t element_bytes, bool parallel, const Row& row) {
  const int inner = w.axes - 1;
  const int64_t width = w.extent[inner];
  const int threads = parallel && count * element_bytes >= kTeamBytes ? kelto::wanted_threads_for_stream(count) : 1;
  const int64_t piece = std::max<int64_t>(1, kPieceBytes / element_bytes);
  kelto::for_chunks(count, piece, threads, [&](int64_t begin, int64_t end) {
    for (int64_t j = begin; j < end;) {
      const int64_t k0 = j % width, k1 = std::min(width, k0 + (end - j));
      row(j, w.base + w.outer_offset(j / width, inner), k0, k1);
      j += k1 - k0;
    }
  });
}

// The moves between a selected element of the full tensor and its place in
// the part: one element at a time, as a contiguous run, or as a run stepping
// through the full tensor. The stepped copies take four elements at a time,
// loads before stores, so no store waits on the next load.
template <typename W>
struct Gather {
  void operator()(const W& full, W& part) const { part = full; }
  void run(const W* full, W* part, int64_t n) const { std::memcpy(part, full, static_cast<size_t>(n) * sizeof(W)); }
  void stepped(const W* full, W* part, int64_t n, int64_t step) const {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const W a = full[i * step], b = full[(i + 1) * step], c = full[(i + 2) * step], d = full[(i + 3) * step];
      part[i] = a;
      part[i + 1] = b;
      part[i + 2] = c;
      part[i + 3] = d;
    }
    for (; i < n; ++i) part[i] = full[i * step];
  }
};

template <typename W>
struct Store {
  void operator()(W& full, const W& part) const { full = part; }
  void run(W* full, const W* part, int64_t n) const { std::memcpy(full, part, static_cast<size_t>(n) * sizeof(W)); }
  void stepped(W* full, const W* part, int64_t n, int64_t step) const {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const W a = part[i], b = part[i + 1], c = part[i + 2], d = part[i + 3];
      full[i * step] = a;
      full[(i + 1) * step] = b;
      full[(i + 2) * step] = c;
      full[(i + 3) * step] = d;
    }
    for (; i < n; ++i) full[i * step] = part[i];
  }
};

template <typename T>
struct Accumulate {
  void operator()(T& full, const T& part) const { kelto::accumulate_into(full, part); }
  void run(T* full, const T* part, int64_t n) const { stepped(full, part, n, 1); }
  void stepped(T* full, const T* part, int64_t n, int64_t step) const {
    for (int64_t i = 0; i < n; ++i) kelto::accumulate_into(full[i * step], part[i]);
  }
};

// move(full element, part[j]) for every selected element j; in selection
// order where `parallel` is false (positions that repeat).
template <typename W, typename Move>
void move_selected(const SelectionWalk& w, W* full, W* part, int64_t count, bool parallel, const Move& move) {
  const int inner = w.axes - 1;
  for_rows(w, count, sizeof(W), parallel, [&](int64_t j, int64_t at, int64_t k0, int64_t k1) {
    W* own = part + j;
    const int64_t n = k1 - k0;
    if (w.table[inner] >= 0) {
      const int64_t* offsets = w.offsets + w.table[inner] + k0;
      for (int64_t i = 0; i < n; ++i) move(full[at + offsets[i]], own[i]);
      return;
    }
    const int64_t step = w.step[inner];
    W* first = full + at + k0 * step;
    if (step == 1) {
      move.run(first, own, n);
    } else {
      move.stepped(first, own, n, step);
    }
  });
}

void read_through(Tensor* full, Tensor* part, const SelectionLayout& layout) {
  kelto::cpu::dispatch_width_or_throw(full->dtype, [&](auto tag) {
    using W = typename decltype(tag)::type;
    move_selected(layout.host_walk(), data_of<W>(full), data_of<W>(part), layout.count, true, Gather<W>{});
  });
}

void write_through(Tensor* full, Tensor* part, const SelectionLayout& layout) {
  kelto::cpu::dispatch_width_or_throw(full->dtype, [&](auto tag) {
    using W = typename decltype(tag)::type;
    move_selected(layout.host_walk(), data_of<W>(full), data_of<W>(part), layout.count, layout.distinct, Store<W>{});
  });
}

// full[offset of j] = value for every selected element j, on the team as a
// read would be (the order does not matter: every element takes one value).
template <typename W>
void fill_selected(const SelectionWalk& w, W* full, W value, int64_t count) {
  const int inner = w.axes - 1;
  for_rows(w, count, sizeof(W), true, [&](int64_t, int64_t at, int64_t k0, int64_t k1) {
    const int64_t n = k1 - k0;
    if (w.table[inner] >= 0) {
      const int64_t* offsets = w.offsets + w.table[inner] + k0;
      for (int64_t i = 0; i < n; ++i) full[at + offsets[i]] = value;
      return;
    }
    const int64_t step = w.step[inner];
    W* first = full + at + k0 * step;
    if (step == 1) {
      kelto::cpu::fill_run(first, n, value);
    } else {
      for (int64_t i = 0; i < n; ++i) first[i * step] = value;
    }
  });
}

}  // namespace

void cpu_fill_selectv2_templates(Tensor* destination, const void* element, SelDescriptorV2* desc) {
  kelto::cpu::dispatch_width_or_throw(destination->dtype, [&](auto tag) {
    using W = typename decltype(tag)::type;
    W value;
    std::memcpy(&value, element, sizeof(W));
    fill_selected(desc->layout.host_walk(), data_of<W>(destination), value, desc->layout.count);
  });
}

void cpu_select_templates(Tensor* source, Tensor* output, SelDescriptor* desc) {
  read_through(source, output, desc->layout);
}

void cpu_selectV2_templates(Tensor* source, Tensor* output, SelDescriptorV2* desc) {
  read_through(source, output, desc->layout);
}

void cpu_set_selectv2_grad_templates(Tensor* full_grad, Tensor* value_grad, SelDescriptorV2* desc) {
  read_through(full_grad, value_grad, desc->layout);
}

void cpu_selectV2_bp_templates(Tensor* out_grad, Tensor* full_grad, SelDescriptorV2* desc) {
  kelto::dispatch_dtype_or_throw(out_grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    move_selected(desc->layout.host_walk(), data_of<T>(full_grad), data_of<T>(out_grad), desc->layout.count,
                  desc->layout.distinct, Accumulate<T>{});
  });
}

void cpu_set_selectv2_templates(Tensor* destination, Tensor* values, SelDescriptorV2* desc) {
  write_through(destination, values, desc->layout);
}

void cpu_set_select_templates(Tensor* destination, Tensor* values, SelDescriptor* desc) {
  if (destination->dtype > kelto::kFloat64) throw std::invalid_argument("Invalid data type");
  write_through(destination, values, desc->layout);
}

void cpu_set_elementwise(Tensor* destination, int64_t position, Tensor* source, int64_t source_position) {
  const size_t width = kelto::dtype_size(destination->dtype);
  if (width == 0) throw std::invalid_argument("Invalid data type");
  std::memcpy(static_cast<char*>(destination->getRawData()) + position * width,
              static_cast<const char*>(source->getRawData()) + source_position * width, width);
}

void cpu_bool_set_indexing(Tensor* destination, Tensor* mask, Tensor* values) {
  const uint8_t* m = static_cast<const uint8_t*>(mask->getRawData());
  int64_t count = 0;
  for (int64_t k = 0; k < mask->Size(); ++k) count += m[k] != 0;
  if (values->Size() == 1) {
    for (int64_t k = 0; k < destination->Size(); ++k)
      if (m[k] != 0) cpu_set_elementwise(destination, k, values, 0);
    return;
  }
  if (count != values->Size()) {
    kelto::ErrorMsg("Size Not Matching!!Please Check dim or shape",
                    kelto::file_location("src/hardware/cpu/cpu_core", __LINE__, "cpu_bool_set_indexing"));
  }
  int64_t cursor = 0;
  for (int64_t k = 0; k < mask->Size(); ++k)
    if (m[k] != 0) cpu_set_elementwise(destination, k, values, cursor++);
}

namespace {

// [start, end) over the team, each position weighing `row` elements.
template <typename F>
void for_each_position(int start, int end, int64_t row, F&& body) {
  const int32_t positions = end - start;
  if (positions <= 0) return;
#pragma omp parallel for schedule(dynamic, kelto::chunk_for(row)) num_threads(kelto::engine_threads_for(positions * row))
  for (int32_t p = 0; p < positions; ++p) body(start + p);
}

}  // namespace

void cpu_select_index_templates(Tensor* table, Tensor* out, std::vector<int64_t> idx, int start, int end, bool skip) {
  const int64_t r = table->Size() / table->shape[0];
  kelto::dispatch_dtype_or_throw(table->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* src = data_of<T>(table);
    T* dst = data_of<T>(out);
    for_each_position(start, end, r, [&](int j) {
      T* row = dst + static_cast<int64_t>(j - start) * r;
      const int64_t t = idx[j];
      if (skip && t == 0) {
        for (int64_t e = 0; e < r; ++e) row[e] = T{};
      } else {
        for (int64_t e = 0; e < r; ++e) row[e] = src[t * r + e];
      }
    });
  });
}

void cpu_select_index_grad_templates(Tensor* out_grad, Tensor* table_grad, std::vector<int64_t> idx, int start,
                                     int end, int accumulate, bool skip) {
  if (!kelto::valid_dtype(out_grad->dtype)) throw std::invalid_argument("Invalid data type");
  const int64_t r = out_grad->Size() / out_grad->shape[0];
  kelto::dispatch_dtype_or_throw(out_grad->dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* g = data_of<T>(out_grad);
    T* table = data_of<T>(table_grad);
    // Positions naming one row add into it, so the pass runs in position
    // order on one thread: no contribution is lost.
    for (int j = start; j < end; ++j) {
      const int64_t t = idx[j];
      T* row = table + t * r;
      const T* src = g + static_cast<int64_t>(j - start) * r;
      if (skip && t == 0) {
        for (int64_t e = 0; e < r; ++e) row[e] = T{};
      } else if (accumulate != 0) {
        for (int64_t e = 0; e < r; ++e) kelto::accumulate_into(row[e], src[e]);
      } else {
        for (int64_t e = 0; e < r; ++e) row[e] = src[e];
      }
    }
  });
}
