#include "utils/engine_threads.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace kelto {

namespace {

std::atomic<bool> g_forked_after_team{false};

void mark_forked_child() { g_forked_after_team.store(true, std::memory_order_relaxed); }

}  // namespace

bool team_left_in_parent() { return g_forked_after_team.load(std::memory_order_relaxed); }

void start_engine_team() {
  static std::once_flag started;
  std::call_once(started, [] {
    const int team = engine_threads();
    if (team <= 1) return;
    pthread_atfork(nullptr, nullptr, mark_forked_child);
    // Each thread leaves a mark: the compiler drops a region that does nothing.
    std::atomic<int> joined{0};
#pragma omp parallel num_threads(team)
    joined.fetch_add(1, std::memory_order_relaxed);
  });
}

}  // namespace kelto
