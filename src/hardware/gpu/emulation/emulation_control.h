#pragma once
// Test controls of the emulated devices: conditions a real machine produces
// that the tests must reach (small or full device memory, a missing driver,
// failing cuBLAS start-up, a device poisoned by a faulting kernel).
#include <cstddef>

namespace kelto {
namespace emulation {

// Device memory capacity of a visible device (default 8 GiB each).
void set_memory_capacity(int device, size_t bytes);
size_t memory_capacity(int device);
size_t memory_in_use(int device);
// While set, the driver reports version 0 and no devices.
void set_driver_absent(bool absent);
// The next n cublasCreate calls fail.
void fail_next_cublas_creates(int n);
// Lifts every sticky error and the calling thread's last error.
void clear_errors();
// The threads of every launch admitted so far, on any device: a measure of a
// kernel sequence's work that does not depend on the machine's speed.
unsigned long long threads_launched();

}  // namespace emulation
}  // namespace kelto
