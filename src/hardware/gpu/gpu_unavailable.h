#pragma once
// Raised by every GPU entry point of a build without GPU support (the stubs
// that gpu_entry_point.h makes of their rows): it reports the missing driver.
[[noreturn]] void gpu_unavailable(const char* operation);
