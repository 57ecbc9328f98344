#pragma once
// The team size of the engine's own OpenMP regions. The engine asks for its
// team on each region (a num_threads clause) instead of changing the
// process-wide default, so the user's OMP_NUM_THREADS and any other OpenMP
// library in the process keep their own settings; a lower OMP_NUM_THREADS or
// OMP_THREAD_LIMIT still caps the engine's team.
#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "utils/openmp_team.h"
#include "utils/region_errors.h"

namespace kelto {

constexpr int kEngineTeamSize = 4;

// Below this many elements a loop runs on the calling thread: waking a team
// costs more than the work, and far more when other processes hold the cores.
constexpr int64_t kSerialElementLimit = 32768;

// The engine's team size: the cap above, before asking whether it can start.
inline int engine_team_cap() {
  return std::max(1, std::min({kEngineTeamSize, omp_get_max_threads(), omp_get_thread_limit()}));
}

// The engine's team for the calling thread: the cap, or 1 while that thread's
// team cannot be started (see openmp_team.h).
inline int engine_threads() { return team_that_can_start(engine_team_cap()); }

// Starts the loading thread's team when the engine is loaded, while memory is
// usually plentiful (and when it fits: see openmp_team.h), so that thread's
// later regions reuse it and a later shortage fails an allocation, which
// raises. Other threads start theirs on their first region of more than one.
void start_engine_team();

// Below this many multiply-adds a matrix product runs on the calling thread.
constexpr int64_t kSerialProductWork = int64_t(1) << 18;

// One thread for small work, and one inside a region already running (a
// nested team would only queue for the same cores). The wanted_ counts are
// not yet asked for: for_chunks asks for its team itself, at its real size.
inline int wanted_team_unless(bool small) { return small || omp_in_parallel() ? 1 : engine_team_cap(); }
inline int engine_team_unless(bool small) { return team_that_can_start(wanted_team_unless(small)); }

// The team for a loop of `count` independent elements.
inline int wanted_threads_for(int64_t count) { return wanted_team_unless(count < kSerialElementLimit); }
inline int engine_threads_for(int64_t count) { return team_that_can_start(wanted_threads_for(count)); }

// A pass doing a few operations per element it reads (a gate on a state, a
// read-out summing probabilities) is bound by memory: one thread streams a
// quarter million elements in well under a millisecond, less than a team
// costs when other processes hold the cores and a woken thread waits for one.
constexpr int64_t kSerialStreamLimit = int64_t(1) << 18;

// The team for a memory-bound pass over `count` elements.
inline int wanted_threads_for_stream(int64_t count) { return wanted_team_unless(count < kSerialStreamLimit); }
inline int engine_threads_for_stream(int64_t count) { return team_that_can_start(wanted_threads_for_stream(count)); }

// The team for matrix products of `multiply_adds` in all.
inline int wanted_threads_for_products(int64_t multiply_adds) {
  return wanted_team_unless(multiply_adds < kSerialProductWork);
}
inline int engine_threads_for_products(int64_t multiply_adds) {
  return team_that_can_start(wanted_threads_for_products(multiply_adds));
}

// Iterations per piece when a team shares a loop whose iterations weigh
// `item_work` elements each: pieces of about kChunkElements elements, so
// taking one costs little beside its work.
constexpr int64_t kChunkElements = 8192;
inline int64_t chunk_for(int64_t item_work) {
  return std::max<int64_t>(1, kChunkElements / std::max<int64_t>(1, item_work));
}

// Runs body(begin, end) over [0, count) in pieces of `chunk`: all of it on the
// calling thread when `wanted` (a wanted_ count) is 1, else the pieces go to
// whichever team thread comes free next, so one that lost its core holds up
// only its piece. The team, no larger than the pieces, is asked for here: the
// runtime ends the threads a smaller one leaves out, so the next larger team
// is checked again before the runtime makes them anew. Only for loops whose
// results do not depend on where the pieces fall.
template <typename Body>
void for_chunks(int64_t count, int64_t chunk, int wanted, const Body& body) {
  if (count <= 0) return;
  if (wanted <= 1 || count <= chunk) return body(int64_t(0), count);
  const int64_t pieces = (count + chunk - 1) / chunk;
  const int team = team_that_can_start(static_cast<int>(std::min<int64_t>(wanted, pieces)));
  if (team <= 1) return body(int64_t(0), count);
  RegionErrors errors;
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
  for (int64_t piece = 0; piece < pieces; ++piece)
    errors.run([&] { body(piece * chunk, std::min(count, (piece + 1) * chunk)); });
  errors.rethrow();
}

}  // namespace kelto
