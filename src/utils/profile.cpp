/*
 * Defines and prints the per-operation counters and keeps a process-wide map from tensor id to
 * shape. One operation list expands into both the definitions and the printing code, so the two
 * cannot drift apart.
 */
#include "utils/profile.h"

#include <sys/time.h>

#include <cstdio>

#define KELTO_DEFINE_PROFILE_COUNTERS(name) \
  uint64_t prof_##name##_calls = 0;         \
  uint64_t prof_##name##_time = 0;
KELTO_PROFILED_OPERATIONS(KELTO_DEFINE_PROFILE_COUNTERS)
#undef KELTO_DEFINE_PROFILE_COUNTERS

uint64_t profile_now_us() {
  timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_usec);
}

void __show_profile() {
#define KELTO_PRINT_PROFILE_LINE(name)                                                                  \
  if (prof_##name##_calls != 0) {                                                                       \
    const float per_call = static_cast<float>(prof_##name##_time) / static_cast<float>(prof_##name##_calls); \
    std::printf("  %-50s: %8lld calls, %8lld us , %10.4f us/call\n", #name,                              \
                static_cast<long long>(prof_##name##_calls), static_cast<long long>(prof_##name##_time), \
                static_cast<double>(per_call));                                                         \
  }
  KELTO_PROFILED_OPERATIONS(KELTO_PRINT_PROFILE_LINE)
#undef KELTO_PRINT_PROFILE_LINE
  std::fflush(stdout);
}

TensorMemMap& TensorMemMap::getInstance() {
  static TensorMemMap instance;
  return instance;
}

// emplace leaves an existing entry alone, so a known id takes a new shape only after erase.
void TensorMemMap::insert(int64_t id, const std::vector<int64_t>& shape) { map_.emplace(id, shape); }

void TensorMemMap::erase(int64_t id) { map_.erase(id); }

void TensorMemMap::tensor_info_print() {}

// The pointer leads into the map: inserting other ids keeps it valid, erasing this one does not.
const std::vector<int64_t>* TensorMemMap::find(int64_t id) const {
  auto it = map_.find(id);
  return it == map_.end() ? nullptr : &it->second;
}
