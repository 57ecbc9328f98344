#pragma once
// Marks helpers that GPU kernels share with the CPU code, so both devices give
// bit-identical results.
#if defined(__CUDACC__)
#define KELTO_HOST_DEVICE __host__ __device__
#else
#define KELTO_HOST_DEVICE
#endif
