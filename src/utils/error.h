#pragma once
// Error reporting shared by every native part of the engine.
#include <cstdint>
#include <string>

namespace kelto {

// Raises std::runtime_error with "Kelto runtimeError: " + message, followed by
// " (" + location + ")" when a location is given.
[[noreturn]] void ErrorMsg(const std::string& message, const std::string& location = "");

// The engine has no diagnostic channel: these accept a message and do nothing.
void DebugMsg(const std::string& message, const std::string& location = "");
void InfoMsg(const std::string& message, const std::string& location = "");
void WarningMsg(const std::string& message, const std::string& location = "");

// The file form of a location: " FILE: <path>. LINE: <line>. FUNC: <func>\n".
std::string file_location(const char* path, int line, const char* func);

// Valid device codes are 0 (host), 1000..1008 (GPU 0..8) and 10000.
void CheckDev(int64_t device);

}  // namespace kelto

// The file form of the current source position (paths are recorded relative to
// the source tree by the build).
#define KELTO_HERE ::kelto::file_location(__FILE__, __LINE__, __func__)
