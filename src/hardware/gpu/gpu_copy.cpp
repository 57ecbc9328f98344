// Blocking copies between host memory and GPUs, and the printer of GPU buffers.
#include "hardware/gpu/gpu_copy.h"

#include <iostream>
#include <string>
#include <type_traits>

#include "hardware/gpu/gpu_runtime.h"
#include "hardware/gpu/gpu_tensor.h"
#include "utils/convert.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_dtype.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace {

// The copies move raw bytes; buffers of different byte sizes would let one run
// past the other, so they are refused before anything is copied.
void check_same_bytes(Tensor* src, Tensor* dst, const char* call) {
  // Only byte sizes are compared, not dtypes or shapes: 4 float32 and 2 float64 elements both take
  // 16 bytes, and their bits would be copied unconverted.
  if (src->get_alloc_mem_size() == dst->get_alloc_mem_size()) return;
  kelto::ErrorMsg("Tensors with different byte sizes: A " + std::to_string(src->get_alloc_mem_size()) + " B " +
                      std::to_string(dst->get_alloc_mem_size()),
                  call);
}

// Picks the output form at compile time, so each instantiation contains just the branch for its
// own type.
template <typename T>
void print_element(const T& value) {
  // One-byte integers are written as characters, so the value 65 prints as A. bool is excluded
  // although it usually has the same size, and prints as 0 or 1.
  if constexpr (sizeof(T) == 1 && !std::is_same_v<T, bool>) {
    std::cout << static_cast<char>(value);
  } else if constexpr (std::is_same_v<T, float>) {
    std::cout << static_cast<double>(value);
  } else {
    std::cout << value;
  }
}

}  // namespace

// The device that takes part in the transfer is the destination, so its GPU is made current; the
// next function uses the source's GPU for the same reason.
void cpu_copy_to_gpu(Tensor* src, Tensor* dst) {
  check_same_bytes(src, dst, "cpu_copy_to_gpu");
  cudaSetDevice(dst->gpu_index);
  check_cuda(cudaMemcpy(dst->getRawData(), src->getRawData(), src->get_alloc_mem_size(), cudaMemcpyHostToDevice),
             "cpu_copy_to_gpu");
}

void cpu_copy_from_gpu(Tensor* src, Tensor* dst) {
  check_same_bytes(src, dst, "cpu_copy_from_gpu");
  cudaSetDevice(src->gpu_index);
  check_cuda(cudaMemcpy(dst->getRawData(), src->getRawData(), src->get_alloc_mem_size(), cudaMemcpyDeviceToHost),
             "cpu_copy_from_gpu");
}

// Copies within one device go through cudaMemcpy; between two GPUs cudaMemcpyPeer is used, which
// is told both device indices explicitly.
void gpu_copy_gpu(Tensor* src, Tensor* dst) {
  check_same_bytes(src, dst, "gpu_copy_gpu");
  if (kelto::sameDevice(src, dst)) {
    cudaSetDevice(src->gpu_index);
    check_cuda(cudaMemcpy(dst->getRawData(), src->getRawData(), dst->get_alloc_mem_size(), cudaMemcpyDeviceToDevice),
               "gpu_copy_gpu");
    return;
  }
  // Peer access speeds the copy up where the hardware has it; the copy works
  // without it, so refusals (already enabled, not possible) are dropped.
  cudaDeviceEnablePeerAccess(src->gpu_index, 0);
  cudaDeviceEnablePeerAccess(dst->gpu_index, 0);
  (void)cudaGetLastError();
  // Reading the last error just above also resets it, so a refused peer request cannot surface
  // later as the failure of an unrelated call.
  check_cuda(cudaMemcpyPeer(dst->getRawData(), dst->gpu_index, src->getRawData(), src->gpu_index,
                            dst->get_alloc_mem_size()),
             "gpu_copy_gpu");
}

// Works on raw addresses, so no size check is possible: both buffers must hold at least `bytes`
// bytes.
void HostMem2DevMem(void* dst, const void* src, int64_t bytes, int gpu_index) {
  cudaSetDevice(gpu_index);
  check_cuda(cudaMemcpy(dst, src, static_cast<size_t>(bytes), cudaMemcpyHostToDevice), "HostMem2DevMem");
}

void DevMem2HostMem(void* dst, const void* src, int64_t bytes, int gpu_index) {
  cudaSetDevice(gpu_index);
  check_cuda(cudaMemcpy(dst, src, static_cast<size_t>(bytes), cudaMemcpyDeviceToHost), "DevMem2HostMem");
}

// Selects no device. cudaMemcpyDefault lets the runtime infer from the addresses where each buffer
// lives, which relies on unified addressing.
void DevMem2DevMem(void* dst, const void* src, int64_t bytes) {
  check_cuda(cudaMemcpy(dst, src, static_cast<size_t>(bytes), cudaMemcpyDefault), "DevMem2DevMem_peer");
}

// n counts floats, not bytes: n = 256 moves 1024 bytes.
void cpu2gpu(float* dst, const float* src, size_t n, int gpu_index) {
  cudaSetDevice(gpu_index);
  check_cuda(cudaMemcpy(dst, src, n * sizeof(float), cudaMemcpyHostToDevice), "cpu2gpu");
}

void gpu2cpu(float* dst, const float* src, size_t n, int gpu_index) {
  cudaSetDevice(gpu_index);
  check_cuda(cudaMemcpy(dst, src, n * sizeof(float), cudaMemcpyDeviceToHost), "gpu2cpu");
}

// The caller owns the buffer and gives it back through free_gpu_ptr with the same GPU index. Its
// contents are uninitialised.
float* get_gpu_fmem(size_t n, int gpu_index) {
  cudaSetDevice(gpu_index);
  void* p = nullptr;
  check_cuda(cudaMalloc(&p, n * sizeof(float)), "get_gpu_fmem");
  return static_cast<float*>(p);
}

// Only for pointers that came from cudaMalloc; pool memory must not be passed here. A null pointer
// is harmless, as cudaFree ignores it.
void free_gpu_ptr(float* p, int gpu_index) {
  cudaSetDevice(gpu_index);
  check_cuda(cudaFree(p), "free_gpu_ptr");
}

// Prints the device and count, then one line per element. With numel 0 only those two header lines
// appear.
void gpu_print(int gpu_index, int64_t dtype, int64_t numel, void* data) {
  std::cout << " gpu_device_id " << gpu_index << "\n";
  std::cout << " numel " << numel << "\n";
  cudaSetDevice(gpu_index);
  kelto::dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (kelto::is_complex_scalar<T>::value) {
      // Complex buffers come over in one copy.
      auto* host = static_cast<T*>(tensorT::allocateDtypeData(0, numel, dtype));
      // The host buffer is a raw allocation with no owner object, so a failed copy has to release
      // it before the error travels on.
      try {
        DevMem2HostMem(host, data, numel * static_cast<int64_t>(sizeof(T)), gpu_index);
      } catch (...) {
        tensorT::DeallocateDtypeData(0, host);
        throw;
      }
      for (int64_t i = 0; i < numel; ++i) {
        std::cout << " data " << static_cast<int32_t>(i) << " : real " << static_cast<double>(host[i].real)
                  << ",  imag " << static_cast<double>(host[i].imag) << "\n"
                  << std::flush;
      }
      tensorT::DeallocateDtypeData(0, host);
    } else {
      // One element at a time, each read waiting for the default stream.
      const T* elements = static_cast<const T*>(data);
      // Each element costs its own device-to-host transfer, which makes this slow on large buffers
      // but needs no host buffer beyond one value.
      for (int64_t i = 0; i < numel; ++i) {
        std::cout << " data " << static_cast<int32_t>(i) << " : ";
        T value;
        check_cuda(cudaMemcpy(&value, elements + i, sizeof(T), cudaMemcpyDeviceToHost), "gpu_print");
        check_cuda(cudaStreamSynchronize(nullptr), "gpu_print");
        print_element(value);
        std::cout << "\n" << std::flush;
      }
    }
  });
}
