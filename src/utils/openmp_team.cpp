#include "utils/openmp_team.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace kelto {
namespace openmp_team_detail {
namespace {

std::atomic<bool> g_forked{false};

// Team starts are checked one at a time, so two threads cannot both count on
// the same free address space.
std::mutex g_starting;

// Besides the threads' stacks the runtime allocates a few kilobytes of
// bookkeeping per team; this leaves room to spare.
constexpr size_t kTeamBookkeeping = size_t(1) << 20;

// The most address space a new malloc arena of the C library maps: twice its
// 64 MiB for a moment, to align them.
constexpr size_t kNewArenaPeak = size_t(128) << 20;

void mark_forked_child() {
  g_forked.store(true, std::memory_order_relaxed);
  started_team = 1;  // the forking thread's copy of a team its parent had
}

// Registered when the module loads, so a fork made after any team of this
// process started (by the engine or by the simulator core) is known.
const bool g_fork_noticed = (pthread_atfork(nullptr, nullptr, mark_forked_child), true);

// A stack size as the runtime reads it from OMP_STACKSIZE or GOMP_STACKSIZE:
// a number with an optional unit B, K, M or G (K when none), blanks allowed
// around both. 0 when the variable is unset or unreadable, as the runtime
// then keeps the default.
size_t stack_size_from(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  int shift = 10;
  if (*end != '\0') {
    switch (std::tolower(static_cast<unsigned char>(*end))) {
      case 'b': shift = 0; break;
      case 'k': shift = 10; break;
      case 'm': shift = 20; break;
      case 'g': shift = 30; break;
      default: return 0;
    }
    ++end;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return 0;
  }
  if (value > (SIZE_MAX >> shift)) return 0;
  return static_cast<size_t>(value) << shift;
}

// The address space a thread maps: its stack (`chosen` bytes, else the C
// library's default, which follows RLIMIT_STACK) and the guard page below it.
size_t thread_footprint(size_t chosen) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The C library refuses a size below its minimum, and the runtime then
  // keeps the default too.
  if (chosen != 0) pthread_attr_setstacksize(&attr, chosen);
  size_t stack = 0, guard = 0;
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const auto whole_pages = [page](size_t bytes) { return (bytes + page - 1) / page * page; };
  return whole_pages(stack) + whole_pages(guard);
}

// The runtime's setting of its threads' stacks, 0 for the default.
size_t worker_stack_size() {
  const size_t chosen = stack_size_from("OMP_STACKSIZE");
  return chosen != 0 ? chosen : stack_size_from("GOMP_STACKSIZE");
}

// Whether `threads` more threads' stacks fit in the address space now, with
// room left for what other threads of the process map while the runtime makes
// them (a new thread's stack, a new malloc arena): mapped without access, so
// nothing is committed, and unmapped at once.
bool room_for(int threads) {
  // Without a limit the stacks fit, and a team grows back often (after each
  // smaller one): the probe's map and unmap would cost it more than the work.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) return true;
  static const size_t footprint = thread_footprint(worker_stack_size());
  static const size_t others_meanwhile = thread_footprint(0) + kNewArenaPeak;
  const size_t count = static_cast<size_t>(threads);
  const size_t fixed = kTeamBookkeeping + others_meanwhile;
  if (footprint != 0 && count > (SIZE_MAX - fixed) / footprint) return false;
  const size_t bytes = count * footprint + fixed;
  void* reserved = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return false;
  munmap(reserved, bytes);
  return true;
}

}  // namespace

int start_team(int team) {
  if (g_forked.load(std::memory_order_relaxed)) return 1;
  std::lock_guard<std::mutex> one_at_a_time(g_starting);
  if (!room_for(team - started_team)) return 1;
  // A thread's first team starts here, under the lock. A team growing back
  // after a smaller one is left to the caller's own region: an empty one
  // would wait for the new threads to run before the work could start, on
  // every regrowth; the room left for others' mappings covers another
  // thread's regrowth meanwhile.
  if (started_team == 1) {
    // Each thread leaves a mark: the compiler drops a region that does nothing.
    std::atomic<int> joined{0};
#pragma omp parallel num_threads(team)
    joined.fetch_add(1, std::memory_order_relaxed);
  }
  started_team = team;
  return team;
}

}  // namespace openmp_team_detail
}  // namespace kelto
