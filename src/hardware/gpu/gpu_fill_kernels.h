#pragma once
// Launcher of the fill kernel, instantiated for the ten element types.
#include <cstdint>

// Sets n elements of type T at device address `data` to `value` on the current
// device; launches nothing for n == 0.
template <typename T>
void gpu_fill_buffer(void* data, T value, int64_t n);
