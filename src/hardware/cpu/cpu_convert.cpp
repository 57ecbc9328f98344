/*
 * Converts host buffers between element types by resolving both dtype codes once, outside the
 * loop, and then running a loop typed for that pair. The two tensor functions check the target
 * dtype themselves and refuse a bad one, then pass their raw buffers to cpu_convert_buffer.
 */
#include "hardware/cpu/cpu_convert.h"

#include <cstring>
#include <type_traits>

#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/convert.h"
#include "utils/error.h"

namespace {

template <typename T>
using stored_t = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;

template <typename To, typename From>
void convert_loop(const void* src, void* dst, int64_t count) {
  // A bool source is read as its stored byte.
  const auto* in = static_cast<const stored_t<From>*>(src);
  auto* out = static_cast<To*>(dst);
  for (int64_t i = 0; i < count; ++i) out[i] = kelto::convert_element<To>(in[i]);
}

[[noreturn]] void refuse_target(int64_t dtype) {
  kelto::ErrorMsg("Not support data type yet. ", std::to_string(dtype));
}

}  // namespace

bool cpu_convert_buffer(const void* src, int64_t src_dtype, void* dst, int64_t dst_dtype, int64_t count) {
  if (!kelto::valid_dtype(src_dtype) || !kelto::valid_dtype(dst_dtype)) return false;
  if (src_dtype == dst_dtype) {
    // Equal dtypes need no conversion. The guard keeps a negative count from becoming a huge
    // size_t.
    if (count > 0) std::memcpy(dst, src, static_cast<size_t>(count) * kelto::dtype_size(src_dtype));
    return true;
  }
  kelto::dispatch_dtype(dst_dtype, [&](auto to_tag) {
    using To = typename decltype(to_tag)::type;
    kelto::dispatch_dtype(src_dtype, [&](auto from_tag) {
      using From = typename decltype(from_tag)::type;
      convert_loop<To, From>(src, dst, count);
    });
  });
  return true;
}

Tensor* dtype_convert_cpu(Tensor* src, int64_t dtype) {
  Tensor* result = new Tensor(src->getShape(), static_cast<int>(dtype));
  if (!kelto::valid_dtype(dtype)) {
    // refuse_target does not return, so the new tensor has to be released before it is called.
    delete result;
    refuse_target(dtype);
  }
  cpu_convert_buffer(src->getRawData(), src->dtype, result->getRawData(), dtype, result->Size());
  return result;
}

void dtype_convert_into_new_tensor_cpu(Tensor* src, Tensor* target, int64_t dtype) {
  if (!kelto::valid_dtype(dtype)) refuse_target(dtype);
  // The count is the target's, so the source must hold at least that many elements.
  cpu_convert_buffer(src->getRawData(), src->dtype, target->getRawData(), dtype, target->Size());
}
