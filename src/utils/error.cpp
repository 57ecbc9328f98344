#include "utils/error.h"

#include <stdexcept>

#include "tensor/device_codes.h"

namespace kelto {

void ErrorMsg(const std::string& message, const std::string& location) {
  std::string text = "Kelto runtimeError: " + message;
  if (!location.empty()) text += " (" + location + ")";
  throw std::runtime_error(text);
}

void DebugMsg(const std::string&, const std::string&) {}
void InfoMsg(const std::string&, const std::string&) {}
void WarningMsg(const std::string&, const std::string&) {}

std::string file_location(const char* path, int line, const char* func) {
  // Paths are recorded from the source tree (a prefix map strips its absolute path); a compiler cache with a
  // base folder hands the compiler paths relative to the build folder instead, so their leading ../ go too.
  while (path[0] == '.' && path[1] == '.' && path[2] == '/') path += 3;
  return std::string(" FILE: ") + path + ". LINE: " + std::to_string(line) + ". FUNC: " + func + "\n";
}

void CheckDev(int64_t device) {
  if (is_accepted_device_code(device)) return;
  ErrorMsg("Not exist device: " + std::to_string(device) +
               " , out of range!  set device = 0 for CPU, set device >= 1000 for GPU:0,...,GPU:8 .", KELTO_HERE);
}

}  // namespace kelto
