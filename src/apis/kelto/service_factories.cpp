// The computing-service factories: the level name is resolved first, so a
// bad name creates nothing.
#include "apis/kelto/service_factories.h"

namespace kelto {

// The shorter CPU forms end here, so their level name takes the same check. The GPU list stays
// empty and lsb is 0.
CompServ* CS_CPU(int threads, const std::string& mem) {
  const int level = mem_level_of(mem, "CS_CPU");
  return new CompServ(threads, {}, {}, 0, level);
}
// The -1 is handed to CompServ unchanged.
CompServ* CS_CPU() { return CS_CPU(-1, "full_mem"); }
CompServ* CS_CPU(int threads) { return CS_CPU(threads, "full_mem"); }

// The shorter GPU forms fill in lsb 1 and "full_mem" where needed; the thread count is 0.
CompServ* CS_GPU(const std::vector<int>& gpus, int lsb, const std::string& mem) {
  const int level = mem_level_of(mem, "CS_GPU");
  return new CompServ(0, gpus, {}, lsb, level);
}
CompServ* CS_GPU(const std::vector<int>& gpus) { return CS_GPU(gpus, 1, "full_mem"); }
CompServ* CS_GPU(const std::vector<int>& gpus, const std::string& mem) { return CS_GPU(gpus, 1, mem); }
CompServ* CS_GPU(const std::vector<int>& gpus, int lsb) { return CS_GPU(gpus, lsb, "full_mem"); }

CompServ* CS_COMPSS(const std::string& filename) { return new CompServ(filename); }

}  // namespace kelto
