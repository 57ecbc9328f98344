#include "utils/engine_threads.h"

#include <atomic>
#include <mutex>

namespace kelto {

void start_engine_team() {
  static std::once_flag started;
  std::call_once(started, [] {
    const int team = engine_threads();
    if (team <= 1) return;
    // Each thread leaves a mark: the compiler drops a region that does nothing.
    std::atomic<int> joined{0};
#pragma omp parallel num_threads(team)
    joined.fetch_add(1, std::memory_order_relaxed);
  });
}

}  // namespace kelto
