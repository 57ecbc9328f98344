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

// [begin, end) ranges covering [0, count): one on the calling thread for
// small counts, else pieces taken by the team as its threads come free (each
// element's result is the same either way), so the loop inside a range is
// plain and the compiler can vectorise it. Counts and indices are 64-bit, so
// tensors of 2^31 elements and more are covered whole.
template <typename F>
inline void parallel_ranges(int64_t count, F&& body) {
  for_chunks(count, kChunkElements, wanted_threads_for(count), body);
}

// The same, one element at a time.
template <typename F>
inline void parallel_elements(int64_t count, F&& body) {
  parallel_ranges(count, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) body(i);
  });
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
