#pragma once
// The team size of the engine's own OpenMP regions. The engine asks for its
// team on each region (a num_threads clause) instead of changing the
// process-wide default, so the user's OMP_NUM_THREADS and any other OpenMP
// library in the process keep their own settings; a lower OMP_NUM_THREADS or
// OMP_THREAD_LIMIT still caps the engine's team.
#include <omp.h>

#include <algorithm>

namespace kelto {

constexpr int kEngineTeamSize = 4;

inline int engine_threads() {
  return std::max(1, std::min({kEngineTeamSize, omp_get_max_threads(), omp_get_thread_limit()}));
}

}  // namespace kelto
