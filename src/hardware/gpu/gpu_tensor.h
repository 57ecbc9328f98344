#pragma once
// GPU start-up, the per-GPU cuBLAS handles and the status checks all GPU host
// code shares.
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_runtime.h"

// Indexed by GPU index; entry k is made by gpu_init(k) and never destroyed.
extern cublasHandle_t hcublas[64];

// Checks the GPU exists, selects it, reads its properties and makes its cuBLAS
// handle (retried up to ten times).
void gpu_init(int gpu_index);
// Throw std::runtime_error naming `call` unless the status is success.
void check_cuda(cudaError_t status, const char* call);
void check_cublas(cublasStatus_t status, const char* call);
