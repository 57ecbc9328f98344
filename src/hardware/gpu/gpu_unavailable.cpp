// GPU builds: an entry point whose GPU form belongs to an area not built for
// the GPU yet (its absent/ stub is compiled) names itself.
#include "hardware/gpu/gpu_unavailable.h"

#include <string>

#include "utils/error.h"

void gpu_unavailable(const char* operation) {
  kelto::ErrorMsg(std::string(operation) + " is not built for the GPU yet.");
}
