#pragma once
// The computing-service factories of the model API; each returns a new
// service the caller owns. A bad memory-level name creates nothing.
#include <string>
#include <vector>

#include "net/compserv.h"

namespace kelto {

CompServ* CS_CPU(int threads, const std::string& mem);
CompServ* CS_CPU();
CompServ* CS_CPU(int threads);
CompServ* CS_GPU(const std::vector<int>& gpus, int lsb, const std::string& mem);
CompServ* CS_GPU(const std::vector<int>& gpus);
CompServ* CS_GPU(const std::vector<int>& gpus, const std::string& mem);
CompServ* CS_GPU(const std::vector<int>& gpus, int lsb);
CompServ* CS_COMPSS(const std::string& filename);

}  // namespace kelto
