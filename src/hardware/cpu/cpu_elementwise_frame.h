#pragma once
// Loop frame shared by the host elementwise kernels: the static even OpenMP
// split over 64-bit indices, the serial loop and the dtype dispatch forms (the
// per-element formulas are in hardware/elementwise/, shared with the GPU).
#include <cstdint>
#include <string>
#include <type_traits>

#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "utils/convert.h"
#include "utils/error.h"
#include "utils/engine_threads.h"

namespace kelto {
namespace cpu {

// A host tensor's elements as one dense array of T.
template <typename T, typename Tensorish>
inline T* data_of(Tensorish* t) {
  return static_cast<T*>(t->getRawData());
}

// One parallel region over [0, count), or the calling thread alone for small
// counts (each element's result is the same either way); counts and indices
// are 64-bit, so tensors of 2^31 elements and more are covered whole.
template <typename F>
inline void parallel_elements(int64_t count, F&& body) {
  const int64_t n = count;
  if (n < kSerialElementLimit) {
    for (int64_t i = 0; i < n; ++i) body(i);
    return;
  }
#pragma omp parallel for schedule(static) num_threads(engine_threads())
  for (int64_t i = 0; i < n; ++i) body(i);
}

// The same split handed out as one [begin, end) range per thread, so the
// loop inside a range is plain and the compiler can vectorise it; small
// counts run as one range on the calling thread.
template <typename F>
inline void parallel_ranges(int64_t count, F&& body) {
  if (count <= 0) return;
  if (count < kSerialElementLimit) {
    body(int64_t(0), count);
    return;
  }
#pragma omp parallel num_threads(engine_threads())
  {
    const int64_t team = omp_get_num_threads(), rank = omp_get_thread_num();
    const int64_t share = count / team, extra = count % team;
    const int64_t begin = rank * share + (rank < extra ? rank : extra);
    body(begin, begin + share + (rank < extra ? 1 : 0));
  }
}

template <typename F>
inline void serial_elements(int64_t count, F&& body) {
  for (int64_t i = 0; i < count; ++i) body(i);
}

// The runtime dtype refusal of the arithmetic kernels.
[[noreturn]] inline void refuse_dtype(int64_t dtype) { ErrorMsg("Not valid dtype " + std::to_string(dtype)); }

template <typename F>
inline void dispatch_or_refuse(int64_t code, F&& f) {
  if (!dispatch_dtype(code, f)) refuse_dtype(code);
}

}  // namespace cpu
}  // namespace kelto
