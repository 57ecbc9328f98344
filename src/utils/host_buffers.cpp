/*
 * Allocates aligned host memory and forwards host-to-GPU copies to the GPU runtime. The float
 * helpers go through the general pair, so both kinds of block end in the C library's free.
 */
#include "utils/host_buffers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "hardware/gpu/gpu_runtime.h"

namespace kelto {

std::string bytes2human(uint64_t bytes, int precision) {
  static const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  int unit = 0;
  double value = 0.0;
  if (bytes != 0) {
    // The divisor is ln 1024, so the floor picks the unit: 3145728 gives 2 and, with precision 1,
    // "3.0MB". Zero skips this because its logarithm is minus infinity.
    unit = static_cast<int>(std::floor(std::log(static_cast<double>(bytes)) / 6.931471805599453));
    value = static_cast<double>(static_cast<float>(bytes)) / std::pow(1024.0, unit);
  }
  if (unit == 0) precision = 0;
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f%s", precision, value, units[unit]);
  return text;
}

void* KELTO_malloc(size_t bytes, const std::string& purpose) {
  void* block = nullptr;
  int rc = posix_memalign(&block, 64, bytes);
  if (rc == 0 && block != nullptr) {
    errno = 0;
    return block;
  }
  // posix_memalign returns its error code instead of setting errno, so the code is stored here.
  errno = rc;
  throw std::runtime_error("Error " + std::to_string(rc) + " allocating " + bytes2human(bytes, 0) + " bytes at " +
                           __FILE__ + "(" + std::to_string(__LINE__) + ") " + purpose);
}

void KELTO_free(void* ptr) { std::free(ptr); }

float* get_fmem(size_t count, const std::string& purpose) {
  return static_cast<float*>(KELTO_malloc(count * sizeof(float), purpose));
}

void free_fmem(float* ptr) { KELTO_free(ptr); }

void COPY_CPU_to_GPU(void* dst, const void* src, int64_t bytes, int gpu_index) {
  HostMem2DevMem(dst, src, bytes, gpu_index);
}

}  // namespace kelto
