#pragma once
// Per-operation profile counters (calls and accumulated microseconds), their
// printer, and the process-wide tensor registry.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#define KELTO_PROFILED_OPERATIONS(X)                                                                                \
  X(maximum) X(minimum) X(max) X(argmax) X(min) X(argmin) X(sum) X(prod) X(mean) X(median) X(std) X(var) X(mode)    \
  X(abs) X(acos) X(add) X(asin) X(atan) X(cell) X(clamp) X(cos) X(cosh) X(div) X(exp) X(floor) X(log) X(logn)       \
  X(mod) X(mult) X(neg) X(normalize) X(pow) X(reciprocal) X(round) X(sigmoid) X(sin) X(sinh) X(sqr) X(sqrt) X(sub)  \
  X(tan) X(tanh) X(inc) X(mult2D) X(el_mult) X(reduce_sum2D) X(ceil) X(reduce) X(reduce_op) X(reduction)           \
  X(reduction_back) X(ReLu) X(Tanh) X(D_ThresholdedReLu) X(D_LeakyRelu) X(D_Softmax) X(Softmax) X(Softsign)        \
  X(Conv2D) X(Conv2D_grad) X(Conv2D_back) X(fill_rand_normal) X(all) X(any) X(isfinite) X(isinf) X(isnan)          \
  X(isneginf) X(isposinf) X(logical_and) X(logical_or) X(logical_not) X(logical_xor) X(allclose) X(isclose)        \
  X(greater) X(greater_equal) X(less) X(less_equal) X(equal) X(not_equal) X(equivalent) X(permute_channels_last)   \
  X(permute_channels_first) X(permute_batch_last) X(permute_batch_first) X(select) X(MPool2D) X(fill_)

#define KELTO_DECLARE_PROFILE_COUNTERS(name) \
  extern uint64_t prof_##name##_calls;       \
  extern uint64_t prof_##name##_time;
KELTO_PROFILED_OPERATIONS(KELTO_DECLARE_PROFILE_COUNTERS)
#undef KELTO_DECLARE_PROFILE_COUNTERS

// Microseconds of the wall clock.
uint64_t profile_now_us();
// Prints one line per operation with a non-zero call count.
void __show_profile();

class TensorMemMap {
 public:
  static TensorMemMap& getInstance();
  // Keeps the first shape of an id.
  void insert(int64_t id, const std::vector<int64_t>& shape);
  void erase(int64_t id);
  // Has no observable effect.
  void tensor_info_print();
  size_t size() const { return map_.size(); }
  const std::vector<int64_t>* find(int64_t id) const;

 private:
  std::map<int64_t, std::vector<int64_t>> map_;
};
