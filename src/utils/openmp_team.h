#pragma once
// Starting a thread's OpenMP team without the runtime ending the process.
//
// The OpenMP runtime keeps a pool of worker threads for each thread that opens
// a parallel region: that thread's first region of more than one thread makes
// them, its later regions reuse them; but a region of fewer threads (more
// than one) ends the ones it leaves out, and a later larger region makes them
// again. When it cannot create one (the address space is nearly used up) it
// ends the process. So every region of more than one thread asks here for its
// team. When a thread asks for a team larger than the one it has, the address
// space the new threads' stacks take is reserved and released again (under an
// address-space limit; without one they fit), and the thread's first team is
// started at once by an empty region, a team growing back by the caller's
// region. Other threads may map memory before the runtime makes the team's
// threads, so the reservation leaves room for some too. When it fails the
// caller runs its region on this thread alone, and its next region asks
// again. Once the team exists, asking costs one thread-local read.
//
// A child of a fork runs every region on its calling thread: the runtime's
// pool there still names threads that only its parent has, so a region of
// more than one would wait for them for ever.
//
// Standalone (the OpenMP runtime and the C library only): the simulator core
// of the SDK stand-in compiles it too, since its regions share the runtime's
// pools with the engine's.

namespace kelto {
namespace openmp_team_detail {

// The calling thread's team in the runtime's pool (1: none, or not known).
inline thread_local int started_team = 1;

// The slow path of team_that_can_start.
int start_team(int team);

}  // namespace openmp_team_detail

// `team` when the calling thread's team of that size exists or could be
// started now, else 1. Not for a thread inside a parallel region.
inline int team_that_can_start(int team) {
  int& started = openmp_team_detail::started_team;
  if (team > started) return openmp_team_detail::start_team(team);
  // The runtime will end the threads a smaller team leaves out.
  if (team > 1 && team < started) started = team;
  return team;
}

// After OpenMP code that chooses its own team sizes (Eigen's products) ran
// on the calling thread: the runtime may have ended threads of its team, so
// the next team larger than one is checked again.
inline void team_may_have_shrunk() { openmp_team_detail::started_team = 1; }

}  // namespace kelto
