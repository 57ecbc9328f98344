#pragma once
// Raised by every GPU entry point of a build without GPU support (the stubs of
// hardware/gpu/absent/): it reports the missing driver.
[[noreturn]] void gpu_unavailable(const char* operation);
