#pragma once
// A wall-clock profiler keyed by operation id (0..146), exported for outside
// callers, and the memory hooks of tensor and descriptor buffers.
#include <sys/time.h>

#include <cstdint>

constexpr int kProfiledIds = 147;
extern int32_t num_instances[kProfiledIds];
extern timeval time_ini[kProfiledIds];
extern int64_t acc_time[kProfiledIds];

// stop 0 marks the start of an interval, any other value its end.
void _profile(int id, int stop);
// Writes the id's name (or "?????") into a buffer of at least 23 bytes.
void _profile_funcname(int id, char* buffer);
void _profile_add_tensor(unsigned long bytes);
void _profile_remove_tensor(unsigned long bytes);
