// The computing service record and its memory-level names.
#include "net/compserv.h"

#include <iostream>
#include <stdexcept>
#include <thread>

#include "utils/error.h"

CompServ::CompServ() = default;

CompServ::CompServ(const std::string&) {}

CompServ::CompServ(int threads, std::vector<int> gpus, const std::vector<int>&, int lsb_in, int mem_level_in) {
  type = "local";
  isshared = false;
  threads_arg = threads;
  // -1 asks for the machine's thread count, which the standard library may report as 0 when it
  // cannot tell.
  local_threads = threads == -1 ? static_cast<int>(std::thread::hardware_concurrency()) : threads;
  local_gpus = std::move(gpus);
  hw = local_gpus.empty() ? "CPU" : "GPU";
  lsb = lsb_in;
  if (lsb < 0) throw std::runtime_error("Error creating CS with lsb<0 in CompServ::CompServ");
  mem_level = mem_level_in;
  switch (mem_level) {
    case 0:
      std::cerr << "CS with full memory setup" << std::endl;
      break;
    case 1:
      std::cerr << "CS with mid memory setup" << std::endl;
      break;
    case 2:
      std::cerr << "CS with low memory setup" << std::endl;
      break;
    default:
      // Levels outside 0 to 2, the range mem_level_of returns, are refused.
      kelto::ErrorMsg("creating CS with incorrect memory saving level param: " + std::to_string(mem_level),
                      " CompServ");
  }
}

CompServ* CompServ::share() {
  CompServ* copy = clone();
  // The constructor behind clone sets isshared to false, so the mark is made on the finished copy
  // and this service keeps its own.
  copy->isshared = true;
  return copy;
}

// Passes threads_arg rather than local_threads, so a request of -1 stays -1 and is resolved again.
// The constructor also prints its memory line again.
CompServ* CompServ::clone() { return new CompServ(threads_arg, local_gpus, {}, lsb, mem_level); }

namespace kelto {

int mem_level_of(const std::string& mem, const std::string& where) {
  if (mem == "low_mem") return 2;
  if (mem == "mid_mem") return 1;
  if (mem == "full_mem") return 0;
  // No return follows, so ErrorMsg must not come back.
  ErrorMsg("Error mem param", where);
}

}  // namespace kelto
