/*
 * Keeps a call count, a latest start time and a total of elapsed microseconds for each operation
 * id, in global arrays that callers can read directly. A start call stores the current time and a
 * later stop call with the same id adds the difference to the total, so a stop must follow its
 * start. Names are looked up separately from a fixed table.
 */
#include "hardware/cpu/cpu_profiler.h"

#include <cstring>

int32_t num_instances[kProfiledIds] = {};
// There is one start time per id, so a second start before the stop replaces the first.
timeval time_ini[kProfiledIds] = {};
int64_t acc_time[kProfiledIds] = {};

namespace {

// Names of ids 0..143; null marks an id without a name.
const char* const kNames[144] = {
    "all", "any", "isfinite", "isinf", "isnan", "isneginf", "isposinf", "logical_and",
    "logical_or", "logical_not", "logical_xor", "allclose", "isclose", "greater", "greater_equal", "less",
    "less_equal", "equal", "not_equal", "equal2", "transpose", "copy", "fill_", "fill",
    "select", nullptr, nullptr, nullptr, "select2", nullptr, nullptr, "range",
    "eye", "single_shift", "single_rotate", "single_scale", "single_flip", "single_crop", "single_crop_scale", "shift",
    "rotate", "scale", "crop", "crop_scale", "shift_random", "rotate_random", "scale_random", "flip_random",
    "crop_random", "crop_scale_random", "cutout_random", nullptr, nullptr, "binary", "fill_rand_normal", "abs_",
    "acos_", "add_", "asin_", "atan_", "ceil_", nullptr, "cos_", "cosh_",
    "exp_", "floor_", "inv_", "log_", nullptr, nullptr, nullptr, "mod_",
    "mult_", "normalize_", "pow_", nullptr, nullptr, nullptr, "round_", "rsqrt_",
    "sigmoid_", "sign_", "sin_", "sinh_", "sqr_inplace_templates", "sqrt_inplace_templates", "tan_", "tanh_",
    "trunc_", "add", "inc", "mult2D", nullptr, "el_mult", "sign2", nullptr,
    nullptr, "max", "min", "sum", nullptr, "reduce", "reduce_op", nullptr,
    "reduction", "reduction_back", "relu", "d_relu", nullptr, nullptr, "leaky_relu", nullptr,
    "elu", "d_elu", "softplus", nullptr, "softsign", "d_softsign", "linear", "d_linear",
    "sigmoid", "d_sigmoid", "hard_sigmoid", nullptr, "exp", "d_exp", "tanh", "d_tanh",
    "softmax", "d_softmax", "permute_channels_last", "permute_channels_first", "permute_batch_last",
    "permute_batch_first", "im2col", "conv2d",
    "conv2d_grad", "conv2d_back", nullptr, nullptr, "mpool2d", "mpool2d_back", "avgpool2d", "avgpool2d_back",
};

}  // namespace

// The id indexes the arrays unchecked and must lie in 0..146.
void _profile(int id, int stop) {
  // Counts start and stop calls alike, so one complete interval adds 2.
  ++num_instances[id];
  if (stop == 0) {
    gettimeofday(&time_ini[id], nullptr);
    return;
  }
  timeval now;
  gettimeofday(&now, nullptr);
  // The microsecond difference may be negative and still adds up: from 10 s 900000 us to 12 s
  // 100000 us is 2000000 - 800000 = 1200000.
  acc_time[id] += (static_cast<int64_t>(now.tv_sec) - time_ini[id].tv_sec) * 1000000 +
                  (static_cast<int64_t>(now.tv_usec) - time_ini[id].tv_usec);
}

void _profile_funcname(int id, char* buffer) {
  // Ids 144 to 146 can be timed but lie beyond the table, so they get the placeholder too.
  const char* name = (id >= 0 && id < 144 && kNames[id] != nullptr) ? kNames[id] : "?????";
  std::strncpy(buffer, name, 22);
  // strncpy adds no terminator when the name fills all 22 characters, as "permute_channels_first"
  // does.
  buffer[22] = '\0';
}

void _profile_add_tensor(unsigned long) {}
void _profile_remove_tensor(unsigned long) {}
