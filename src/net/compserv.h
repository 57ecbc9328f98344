#pragma once
// Where a native network runs: host threads or a mask of GPUs, the weight
// synchronisation period and the memory-saving level handed to its layers.
#include <string>
#include <vector>

class CompServ {
 public:
  CompServ();
  explicit CompServ(const std::string& filename);
  CompServ(int threads, std::vector<int> gpus, const std::vector<int>& fpgas, int lsb, int mem_level);

  // Both return a new service the caller owns; share marks it shared.
  CompServ* share();
  CompServ* clone();

  std::string type;
  std::string hw;
  int threads_arg = 0;
  int local_threads = 0;
  std::vector<int> local_gpus;
  int lsb = 0;
  bool isshared = false;
  int mem_level = 0;
};

namespace kelto {

// "full_mem" 0, "mid_mem" 1, "low_mem" 2; any other name raises
// "Error mem param" with `where` as the location.
int mem_level_of(const std::string& mem, const std::string& where);

}  // namespace kelto
