#pragma once
// 64-byte aligned host buffers taken outside the memory pools.
#include <cstdint>
#include <string>

namespace kelto {

// "1.50KB" for (1536, 2): value in the largest 1024-power unit.
std::string bytes2human(uint64_t bytes, int precision);

void* KELTO_malloc(size_t bytes, const std::string& purpose);
void KELTO_free(void* ptr);
float* get_fmem(size_t count, const std::string& purpose);
void free_fmem(float* ptr);

// Raw host-to-GPU copy of `bytes`, complete on return.
void COPY_CPU_to_GPU(void* dst, const void* src, int64_t bytes, int gpu_index);

}  // namespace kelto
