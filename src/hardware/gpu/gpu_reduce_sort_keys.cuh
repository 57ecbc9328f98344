#pragma once
// Order-preserving unsigned keys of the real element types: sorting the keys
// as unsigned integers sorts the values. Floats order by their IEEE bits
// (-NaN, -inf, ..., -0, +0, ..., +inf, +NaN), the order of a key-only radix
// sort, so every NaN has a place and the sorts stay well-defined.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kelto {
namespace gpu {

template <typename T>
using sort_key_t = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;

template <typename T>
__host__ __device__ __forceinline__ sort_key_t<T> to_sort_key(T x) {
  using K = sort_key_t<T>;
  if constexpr (std::is_same_v<T, bool>) {
    return x ? K(1) : K(0);
  } else if constexpr (std::is_floating_point_v<T>) {
    K bits;
    memcpy(&bits, &x, sizeof(T));
    const K sign = K(1) << (8 * sizeof(T) - 1);
    return (bits & sign) ? ~bits : (bits | sign);
  } else if constexpr (std::is_signed_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<K>(static_cast<U>(x) ^ static_cast<U>(U(1) << (8 * sizeof(T) - 1)));
  } else {
    return static_cast<K>(x);
  }
}

template <typename T>
__host__ __device__ __forceinline__ T from_sort_key(sort_key_t<T> key) {
  using K = sort_key_t<T>;
  if constexpr (std::is_same_v<T, bool>) {
    return key != 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    const K sign = K(1) << (8 * sizeof(T) - 1);
    const K bits = (key & sign) ? (key ^ sign) : ~key;
    T x;
    memcpy(&x, &bits, sizeof(T));
    return x;
  } else if constexpr (std::is_signed_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(key) ^ static_cast<U>(U(1) << (8 * sizeof(T) - 1))));
  } else {
    return static_cast<T>(key);
  }
}

template <typename T>
struct ToSortKey {
  __host__ __device__ sort_key_t<T> operator()(T x) const { return to_sort_key(x); }
};

template <typename T>
struct FromSortKey {
  __host__ __device__ T operator()(sort_key_t<T> k) const { return from_sort_key<T>(k); }
};

}  // namespace gpu
}  // namespace kelto
