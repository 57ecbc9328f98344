#pragma once
// The team size of the engine's own OpenMP regions. The engine asks for its
// team on each region (a num_threads clause) instead of changing the
// process-wide default, so the user's OMP_NUM_THREADS and any other OpenMP
// library in the process keep their own settings; a lower OMP_NUM_THREADS or
// OMP_THREAD_LIMIT still caps the engine's team.
#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace kelto {

constexpr int kEngineTeamSize = 4;

// Below this many elements a loop runs on the calling thread: waking a team
// costs more than the work, and far more when other processes hold the cores.
constexpr int64_t kSerialElementLimit = 32768;

inline int engine_threads() {
  return std::max(1, std::min({kEngineTeamSize, omp_get_max_threads(), omp_get_thread_limit()}));
}

// The team for a loop of `count` independent elements: one thread for small work.
inline int engine_threads_for(int64_t count) { return count < kSerialElementLimit ? 1 : engine_threads(); }

}  // namespace kelto
