#pragma once
// One contiguous run of elements set to one value, in a loop the compiler
// vectorises (at -O2 a plain loop of wider elements stays one store at a time).
#include <cstdint>

namespace kelto {
namespace cpu {

template <typename T>
inline void fill_run(T* data, int64_t n, T value) {
#pragma omp simd
  for (int64_t i = 0; i < n; ++i) data[i] = value;
}

}  // namespace cpu
}  // namespace kelto
