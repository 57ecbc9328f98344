// The CUDA emulation itself: launch geometry, barrier kernels on fibers,
// sticky errors, pointer checks, streams, events, cuBLAS and Thrust.
#if defined(KELTO_GPU_EMULATED)
#include <gtest/gtest.h>
#include <thrust/device_ptr.h>
#include <thrust/reduce.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "support/gpu_test_support.h"
#include "hardware/gpu/emulation/emulation_control.h"
#include "hardware/gpu/gpu_launch.h"

namespace {

using kelto::gpu::gpu_launch;
using kelto::gpu::gpu_launch_with_barriers;

// Counts how often each element is visited and how many threads ran at all.
__global__ void count_visits_kernel(int* visits, int* threads, long long n) {
  // Counted before the range check, so surplus threads count as well: for n = 1025 in two blocks
  // of 1024 this reaches 2048 while 1025 elements are visited.
  atomicAdd(threads, 1);
  // Blocks follow one another in the flat index: thread 5 of block 1 in blocks of 1024 handles
  // element 1029.
  const uint64_t i = static_cast<uint32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  // The guard keeps surplus threads from writing past the end of visits, which holds exactly n
  // counters. The add is atomic so that two threads wrongly given the same element would show up
  // as a count of 2.
  if (static_cast<long long>(i) < n) atomicAdd(&visits[i], 1);
}

// Reverses each block's slice through shared memory: correct only if every
// thread has written before any reads.
__global__ void reverse_in_block_kernel(const int* in, int* out) {
  // One array per block, shared by its threads. Its 1024 slots bound the block width this kernel
  // can be launched with.
  __shared__ int slice[1024];
  const unsigned t = threadIdx.x;
  const unsigned base = blockIdx.x * blockDim.x;
  slice[t] = in[base + t];
  // Without this barrier thread 0 could read the last slot before the last thread has filled it.
  __syncthreads();
  // In a block of 256, thread 0 takes slot 255 and thread 255 takes slot 0, so nearly all threads
  // depend on a write made by another.
  out[base + t] = slice[blockDim.x - 1 - t];
}

// A tree sum in shared memory: log2(blockDim) barriers per block.
__global__ void block_sum_kernel(const int* in, int* sums) {
  __shared__ int partial[1024];
  const unsigned t = threadIdx.x;
  partial[t] = in[blockIdx.x * blockDim.x + t];
  // The leaves must all be in place before the first round adds any of them.
  __syncthreads();
  // The halving needs a power of two as block width. With 256 threads the strides are 128, 64,
  // down to 1, which makes 8 rounds; with 3 threads the only stride would be 1 and the third value
  // would be lost.
  for (unsigned stride = blockDim.x / 2; stride > 0; stride /= 2) {
    // Within a round the slots written lie below stride and the slots added from lie at or above
    // it, so no thread reads a slot that another is changing.
    if (t < stride) partial[t] += partial[t + stride];
    // The barrier stands outside the condition because all threads of the block must reach it,
    // including those with nothing to add in this round.
    __syncthreads();
  }
  // After the last round slot 0 holds the block's total, and a single thread writes it out.
  if (t == 0) sums[blockIdx.x] = partial[0];
}

__global__ void barrier_in_plain_launch_kernel(int* out) {
  // The test starts this kernel through gpu_launch instead of gpu_launch_with_barriers, so
  // reaching the barrier is the error it wants to provoke.
  __syncthreads();
  out[threadIdx.x] = 1;
}

// The index ignores the block, so a launch needs room for one block's width of ints; the tests use
// one block.
__global__ void write_one_kernel(int* out) { out[threadIdx.x] = 1; }

// All threads add to the same cell, so a lost update shows as a total that is too small.
__global__ void float_accumulate_kernel(float* sum) { atomicAdd(sum, 1.0f); }

// Allocates n elements, not bytes, on the current device, and the caller frees them. The check is
// an EXPECT because an ASSERT can be used only in functions that return void.
template <typename T>
T* device_alloc(size_t n) {
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, n * sizeof(T)), cudaSuccess);
  return static_cast<T*>(p);
}

// Copies n elements back into a new host vector. A device left in an error state by an earlier
// launch makes the copy's own check fail here.
template <typename T>
std::vector<T> to_host(const T* d, size_t n) {
  std::vector<T> h(n);
  EXPECT_EQ(cudaMemcpy(h.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
  return h;
}

// Gives each test the same start: device 0 current and no error left over. Tests that switch to
// device 1 or provoke errors on purpose rely on this for the tests that come after them.
class Emulation : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TWO_GPUS();
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  }
  // Some tests leave a sticky error behind, which would otherwise make each later call on that
  // device fail in the next test.
  void TearDown() override { kelto::emulation::clear_errors(); }
};

// Launches the visit counter and checks that `threads_run` threads ran and
// each of the n elements was handled exactly once.
void expect_each_element_once(long long n, dim3 grid, dim3 block, unsigned threads_run) {
  int* visits = device_alloc<int>(n);
  int* threads = device_alloc<int>(1);
  // The counters must start from zero, as the kernel only adds to them. A byte fill works because
  // an int of zero bytes is 0.
  cudaMemset(visits, 0, n * sizeof(int));
  cudaMemset(threads, 0, sizeof(int));
  gpu_launch(count_visits_kernel, grid, block, visits, threads, n);
  EXPECT_EQ(to_host(threads, 1)[0], static_cast<int>(threads_run));
  // Checking for exactly 1 catches both a skipped element, which gives 0, and one handled twice,
  // which gives 2.
  for (int v : to_host(visits, n)) ASSERT_EQ(v, 1);
  cudaFree(visits);
  cudaFree(threads);
}

// An element count with the launch shape expected for it, shared by the two launch suites below.
struct GeometryCase {
  long long n;
  unsigned blocks;
  unsigned threads;
};

class FittedLaunch : public Emulation, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(FittedLaunch, VisitsEachElementOnceWithTheFittedGeometry) {
  const GeometryCase c = GetParam();
  // The shape comes from the code under test and is used for the real launch, so both the numbers
  // and their effect are checked.
  const auto g = kelto::gpu::fitted_launch(c.n);
  EXPECT_EQ(g.grid.x, c.blocks);
  EXPECT_EQ(g.block.x, c.threads);
  // The product is the number of threads that start: 1023 elements need one block of 1023 with no
  // idle thread, while 1025 need 2 x 1024 = 2048, of which 1023 do nothing.
  expect_each_element_once(c.n, g.grid, g.block, c.blocks * c.threads);
}

// The counts sit on both sides of 1024, where a second block becomes necessary, with one exact
// multiple further up.
INSTANTIATE_TEST_SUITE_P(Examples, FittedLaunch,
                         ::testing::Values(GeometryCase{1, 1, 1}, GeometryCase{1023, 1, 1023},
                                           GeometryCase{1024, 1, 1024}, GeometryCase{1025, 2, 1024},
                                           GeometryCase{4096, 4, 1024}));

class FullBlockLaunch : public Emulation, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(FullBlockLaunch, RunsWholeBlocksAndSurplusThreadsDoNothing) {
  const GeometryCase c = GetParam();
  // The block count rounds up, so 2049 elements give 3. A wrong count ends the test before it
  // launches with it.
  ASSERT_EQ(CUDA_GET_BLOCKS(static_cast<int>(c.n)), static_cast<int>(c.blocks));
  // The block width is fixed at 1024 whatever the count: a single element still starts 1024
  // threads, and the kernel's range check idles 1023 of them.
  expect_each_element_once(c.n, dim3(CUDA_GET_BLOCKS(static_cast<int>(c.n))), dim3(1024), c.blocks * 1024);
}

INSTANTIATE_TEST_SUITE_P(Examples, FullBlockLaunch,
                         ::testing::Values(GeometryCase{1, 1, 1024}, GeometryCase{1024, 1, 1024},
                                           GeometryCase{1025, 2, 1024}, GeometryCase{2048, 2, 1024},
                                           GeometryCase{2049, 3, 1024}));

// The refusal comes before any launch, so no device fixture is needed. The message has to carry
// the offending count.
TEST(CudaGetBlocks, RefusesCountsThatAreNotPositive) {
  EXPECT_EQ(gpu_test::error_of([] { CUDA_GET_BLOCKS(0); }),
            "Kelto runtimeError: CUDA kernel launch blocks must be positive, but got N=0 (CUDA_GET_BLOCKS)");
  EXPECT_EQ(gpu_test::error_of([] { CUDA_GET_BLOCKS(-1); }),
            "Kelto runtimeError: CUDA kernel launch blocks must be positive, but got N=-1 (CUDA_GET_BLOCKS)");
}

TEST_F(Emulation, BarrierKernelsSeeEveryWriteOfTheirBlock) {
  const unsigned blocks = 3;
  // A power of two, which block_sum_kernel needs for its halving strides.
  const unsigned threads = 256;
  std::vector<int> in(blocks * threads);
  // Each element holds its own index, so the expected results follow from the position alone.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int>(i);
  int* d_in = device_alloc<int>(in.size());
  int* d_out = device_alloc<int>(in.size());
  int* d_sums = device_alloc<int>(blocks);
  cudaMemcpy(d_in, in.data(), in.size() * sizeof(int), cudaMemcpyHostToDevice);

  gpu_launch_with_barriers(reverse_in_block_kernel, dim3(blocks), dim3(threads), d_in, d_out);
  const auto out = to_host(d_out, in.size());
  // Block 1 starts at 256, so its first output is 256 + 255 = 511 and its last is 256. A mix-up
  // between blocks would give values from another range.
  for (unsigned b = 0; b < blocks; ++b)
    for (unsigned t = 0; t < threads; ++t) ASSERT_EQ(out[b * threads + t], static_cast<int>(b * threads + threads - 1 - t));

  gpu_launch_with_barriers(block_sum_kernel, dim3(blocks), dim3(threads), d_in, d_sums);
  const auto sums = to_host(d_sums, blocks);
  for (unsigned b = 0; b < blocks; ++b) {
    const int first = static_cast<int>(b * threads);
    // The sum of 256 consecutive ints from first: for block 1 that is 256 * 256 + 256 * 255 / 2 =
    // 98176.
    EXPECT_EQ(sums[b], static_cast<int>(threads) * first + static_cast<int>(threads * (threads - 1) / 2));
  }
  // Confirms that neither barrier launch left an error on the device.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (int* p : {d_in, d_out, d_sums}) cudaFree(p);
}

TEST_F(Emulation, BarrierInAPlainLaunchPoisonsTheDevice) {
  int* out = device_alloc<int>(4);
  gpu_launch(barrier_in_plain_launch_kernel, dim3(1), dim3(4), out);
  // The launch hands back no status here, so the failure is read from the device at the next
  // synchronize.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  cudaFree(out);
}

TEST_F(Emulation, AHostPointerInAKernelIsAStickyIllegalAddress) {
  std::vector<int> host(8);
  // A vector's storage is host memory, which a kernel on the device may not touch.
  gpu_launch(write_one_kernel, dim3(1), dim3(8), host.data());
  EXPECT_EQ(host, std::vector<int>(8, 0));  // the kernel did not run
  // Sticky: every later call on the device reports it, the other device not.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
  void* p = nullptr;
  // The request itself is small and valid; it fails because of the earlier kernel.
  EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorIllegalAddress);
  // Read twice on purpose: an ordinary error is cleared by the first read, a sticky one is still
  // there for the second.
  EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
  // Error state belongs to a device, so switching to the other one gives a working device again.
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_STREQ(cudaGetErrorString(cudaErrorIllegalAddress), "an illegal memory access was encountered");
}

TEST_F(Emulation, OtherDevicesMemoryNeedsPeerAccess) {
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  int* on_one = device_alloc<int>(4);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  // Peer access may already be on, as TearDown clears errors and not this setting. The refusal can
  // be observed only while it is off.
  if (!kelto::emulation::peer_access_enabled(0, 1)) {
    gpu_launch(write_one_kernel, dim3(1), dim3(4), on_one);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
    // The illegal address is sticky, so the enabling call below would report it if it were not
    // cleared first.
    kelto::emulation::clear_errors();
    EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaSuccess);
  }
  // Both paths arrive here with access from device 0 to device 1 switched on, so asking again has
  // one expected answer.
  EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaErrorPeerAccessAlreadyEnabled);
  gpu_launch(write_one_kernel, dim3(1), dim3(4), on_one);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  // The values show that the kernel on device 0 really wrote into memory of device 1.
  EXPECT_EQ(to_host(on_one, 4), std::vector<int>(4, 1));
  cudaFree(on_one);
}

TEST_F(Emulation, InvalidGeometryIsRefusedWithoutPoisoning) {
  int* out = device_alloc<int>(1);
  // One thread more than the 1024 a block can have; the second launch below asks for a grid of no
  // blocks.
  gpu_launch(write_one_kernel, dim3(1), dim3(1025), out);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  gpu_launch(write_one_kernel, dim3(0), dim3(1), out);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  // The read above cleared the error, which is what sets a refused launch apart from a faulting
  // one.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  cudaFree(out);
}

// Each row is a call that mixes up host and device memory; each must fail
// with invalid value, leave the device usable and copy nothing.
TEST_F(Emulation, CopiesCatchHostDeviceMixUps) {
  // Four ints are 16 bytes, exactly the size most rows copy, so 20 bytes, or 16 bytes from dev +
  // 2, run past the end.
  int* dev = device_alloc<int>(4);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  int* dev1 = device_alloc<int>(4);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  // Eight ints let the first row use two separate host ranges of 16 bytes, so its wrong direction
  // is the sole reason to fail.
  std::vector<int> host(8, 7);
  // Rows return their status instead of checking it, so the loop can apply the same two checks to
  // each. The last two try to free a host pointer and a pointer into the middle of an allocation.
  const std::vector<std::function<cudaError_t()>> mix_ups = {
      [&] { return cudaMemcpy(host.data(), host.data() + 4, 16, cudaMemcpyHostToDevice); },
      [&] { return cudaMemcpy(dev, dev, 16, cudaMemcpyDeviceToHost); },
      [&] { return cudaMemcpy(dev, host.data(), 16, cudaMemcpyDeviceToDevice); },
      [&] { return cudaMemcpy(host.data(), dev, 16, cudaMemcpyHostToHost); },
      [&] { return cudaMemcpy(dev, host.data(), 20, cudaMemcpyHostToDevice); },  // past the allocation
      [&] { return cudaMemcpy(dev + 2, host.data(), 16, cudaMemcpyDefault); },
      [&] { return cudaMemcpyPeer(dev1, 0, dev, 0, 16); },  // dev1 lives on device 1
      [&] { return cudaMemset(host.data(), 0, 16); },
      [&] { return cudaFree(host.data()); },
      [&] { return cudaFree(dev + 1); },
  };
  for (size_t i = 0; i < mix_ups.size(); ++i) {
    EXPECT_EQ(mix_ups[i](), cudaErrorInvalidValue) << "row " << i;
    // Reading the last error also clears it, so the next row cannot pass on the error of this one.
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << "row " << i;
  }
  EXPECT_EQ(host, std::vector<int>(8, 7));
  // The same buffers now go through correct calls, host to device 0 to device 1. The sevens at the
  // end prove that the refused calls did no lasting harm.
  EXPECT_EQ(cudaMemcpy(dev, host.data(), 16, cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpyPeer(dev1, 1, dev, 0, 16), cudaSuccess);
  EXPECT_EQ(to_host(dev1, 4), std::vector<int>(4, 7));
  EXPECT_EQ(cudaSetDevice(2), cudaErrorInvalidDevice);
  cudaFree(dev);
  cudaFree(dev1);
}

TEST_F(Emulation, MemoryInfoFollowsAllocations) {
  size_t free_before = 0, total = 0, free_after = 0;
  ASSERT_EQ(cudaMemGetInfo(&free_before, &total), cudaSuccess);
  void* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, size_t(1) << 20), cudaSuccess);
  ASSERT_EQ(cudaMemGetInfo(&free_after, &total), cudaSuccess);
  // The difference must be exactly 1 MiB, so the emulation may not round the allocation or count
  // overhead.
  EXPECT_EQ(free_before - free_after, size_t(1) << 20);
  EXPECT_EQ(total, kelto::emulation::memory_capacity(0));
  cudaFree(p);
  void* too_big = nullptr;
  // One byte above the capacity cannot fit even when nothing else is allocated.
  EXPECT_EQ(cudaMalloc(&too_big, total + 1), cudaErrorMemoryAllocation);
}

TEST_F(Emulation, StreamsAndEventsAreSynchronousObjects) {
  cudaStream_t stream = nullptr;
  cudaEvent_t start = nullptr, end = nullptr, untimed = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
  ASSERT_EQ(cudaEventCreateWithFlags(&start, cudaEventDefault), cudaSuccess);
  ASSERT_EQ(cudaEventCreateWithFlags(&end, cudaEventDefault), cudaSuccess);
  // An event without timing can be recorded like the others but cannot take part in a time
  // measurement.
  ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming), cudaSuccess);
  EXPECT_EQ(cudaEventRecord(start, stream), cudaSuccess);
  EXPECT_EQ(cudaEventRecord(end, stream), cudaSuccess);
  EXPECT_EQ(cudaEventRecord(untimed, stream), cudaSuccess);
  EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  EXPECT_EQ(cudaEventQuery(end), cudaSuccess);
  // A negative start value shows whether the call wrote a result, since a measured time is at
  // least 0.
  float ms = -1;
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, end), cudaSuccess);
  EXPECT_GE(ms, 0.0f);
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, untimed), cudaErrorInvalidResourceHandle);
  for (cudaEvent_t e : {start, end, untimed}) EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
  // Destroying takes the handle by value, so start still holds the old handle and the emulation
  // has to recognise it as dead. The stream is checked the same way below.
  EXPECT_EQ(cudaEventDestroy(start), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
  EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorInvalidResourceHandle);
}

TEST_F(Emulation, AtomicAddAccumulatesAcrossBlocks) {
  float* sum = device_alloc<float>(1);
  cudaMemset(sum, 0, sizeof(float));
  gpu_launch(float_accumulate_kernel, dim3(64), dim3(1024), sum);
  // 64 blocks of 1024 threads add 1 each, giving 65536. Floats hold whole numbers exactly up to
  // 2^24, so the comparison needs no tolerance.
  EXPECT_EQ(to_host(sum, 1)[0], 65536.0f);
  cudaFree(sum);
}

TEST_F(Emulation, ThrustRunsOnDeviceBuffers) {
  std::vector<int> values(5000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i % 7);
  int* d = device_alloc<int>(values.size());
  cudaMemcpy(d, values.data(), values.size() * sizeof(int), cudaMemcpyHostToDevice);
  // The wrapper marks the pointer as device memory, from which Thrust picks the device backend; a
  // raw pointer would be treated as host memory.
  const thrust::device_ptr<int> begin(d);
  long long expected = 0;
  for (int v : values) expected += v;
  // The type of the start value sets the type of the running sum, hence 0LL to match expected. For
  // this input both are 14995.
  EXPECT_EQ(thrust::reduce(begin, begin + values.size(), 0LL), expected);
  cudaFree(d);
}

// Column-major reference of alpha op(A) op(B) + beta C.
template <typename V>
std::vector<V> reference_gemm(bool ta, bool tb, bool conj_a, int m, int n, int k, V alpha, const std::vector<V>& a,
                              int lda, const std::vector<V>& b, int ldb, V beta, std::vector<V> c, int ldc) {
  // Element (i, j) of C lies at i + j * ldc. The parameter c is a copy, so callers keep their
  // original values and can compare several results against them.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      V sum{};
      for (int l = 0; l < k; ++l) {
        // With ta the stored matrix has k rows, so the summation index l runs down a column;
        // without it l runs across the columns.
        V av = ta ? a[l + i * lda] : a[i + l * lda];
        // std::conj of a real number returns a complex one, which would not convert back to V, so
        // this branch must not be compiled for float or double. B has no such flag: callers that
        // need it conjugated do so beforehand.
        if constexpr (!std::is_floating_point_v<V>) {
          if (conj_a) av = std::conj(av);
        }
        sum += av * (tb ? b[j + l * ldb] : b[l + j * ldb]);
      }
      // beta * c is computed even for a beta of 0, so a NaN in c would carry through; callers must
      // pass finite values.
      c[i + j * ldc] = alpha * sum + beta * c[i + j * ldc];
    }
  return c;
}

struct GemmCase {
  cublasOperation_t ta, tb;
};

class EmulatedGemm : public Emulation, public ::testing::WithParamInterface<GemmCase> {};

TEST_P(EmulatedGemm, DoubleMatchesTheColumnMajorDefinition) {
  const auto [ta, tb] = GetParam();
  const int m = 3, n = 4, k = 5;
  // The leading dimension is the row count of the matrix as stored, before op is applied: A is 3 x
  // 5 for N but 5 x 3 for T, so lda is 3 or 5.
  const int lda = ta == CUBLAS_OP_N ? m : k, ldb = tb == CUBLAS_OP_N ? k : n, ldc = m;
  std::vector<double> a(lda * (ta == CUBLAS_OP_N ? k : m)), b(ldb * (tb == CUBLAS_OP_N ? n : k)), c(ldc * n);
  // Multiples of one half and small integers keep each product and sum exact in double, so the
  // results can be compared for equality whatever the order of summation.
  for (size_t i = 0; i < a.size(); ++i) a[i] = 0.5 * static_cast<double>(i) - 2;
  for (size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + static_cast<double>(i % 3);
  for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<double>(i);
  double* da = device_alloc<double>(a.size());
  double* db = device_alloc<double>(b.size());
  double* dc = device_alloc<double>(c.size());
  cudaMemcpy(da, a.data(), a.size() * 8, cudaMemcpyHostToDevice);
  cudaMemcpy(db, b.data(), b.size() * 8, cudaMemcpyHostToDevice);
  cudaMemcpy(dc, c.data(), c.size() * 8, cudaMemcpyHostToDevice);
  cublasHandle_t h = nullptr;
  ASSERT_EQ(cublasCreate(&h), CUBLAS_STATUS_SUCCESS);
  const double alpha = 2.0, beta = 0.5;
  ASSERT_EQ(cublasDgemm(h, ta, tb, m, n, k, &alpha, da, lda, db, ldb, &beta, dc, ldc), CUBLAS_STATUS_SUCCESS);
  // The host copy of c still holds the values from before the call, which the beta term needs.
  EXPECT_EQ(to_host(dc, c.size()),
            reference_gemm(ta != CUBLAS_OP_N, tb != CUBLAS_OP_N, false, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc));
  cublasDestroy(h);
  for (double* p : {da, db, dc}) cudaFree(p);
}

INSTANTIATE_TEST_SUITE_P(Ops, EmulatedGemm,
                         ::testing::Values(GemmCase{CUBLAS_OP_N, CUBLAS_OP_N}, GemmCase{CUBLAS_OP_T, CUBLAS_OP_N},
                                           GemmCase{CUBLAS_OP_N, CUBLAS_OP_T}, GemmCase{CUBLAS_OP_T, CUBLAS_OP_T}));

TEST_F(Emulation, StridedBatchedGemmWithBetaZeroNeverReadsC) {
  using C = std::complex<float>;
  const int m = 2, n = 2, k = 3, batches = 2;
  std::vector<C> a(m * k * batches), b(k * n * batches);
  // Small whole numbers again, so float sums are exact and EXPECT_EQ is enough.
  for (size_t i = 0; i < a.size(); ++i) a[i] = C(static_cast<float>(i), 1.0f);
  for (size_t i = 0; i < b.size(); ++i) b[i] = C(1.0f, static_cast<float>(i % 2));
  // NaN times 0 is NaN, so an implementation that reads C and scales it by beta would spoil its
  // output.
  std::vector<C> c(m * n * batches, C(std::numeric_limits<float>::quiet_NaN(), 0.0f));
  auto* da = device_alloc<cuComplex>(a.size());
  auto* db = device_alloc<cuComplex>(b.size());
  auto* dc = device_alloc<cuComplex>(c.size());
  cudaMemcpy(da, a.data(), a.size() * sizeof(C), cudaMemcpyHostToDevice);
  cudaMemcpy(db, b.data(), b.size() * sizeof(C), cudaMemcpyHostToDevice);
  cudaMemcpy(dc, c.data(), c.size() * sizeof(C), cudaMemcpyHostToDevice);
  cublasHandle_t h = nullptr;
  ASSERT_EQ(cublasCreate(&h), CUBLAS_STATUS_SUCCESS);
  const cuComplex alpha{1.0f, 0.0f}, beta{0.0f, 0.0f};
  // With CUBLAS_OP_C on A the stored batches are k x m, so the leading dimension is k = 3 and the
  // next batch starts k * m = 6 elements later.
  ASSERT_EQ(cublasCgemmStridedBatched(h, CUBLAS_OP_C, CUBLAS_OP_N, m, n, k, &alpha, da, k, k * m, db, k, k * n,
                                      &beta, dc, m, m * n, batches),
            CUBLAS_STATUS_SUCCESS);
  std::vector<C> got(c.size());
  cudaMemcpy(got.data(), dc, got.size() * sizeof(C), cudaMemcpyDeviceToHost);
  for (int batch = 0; batch < batches; ++batch) {
    const std::vector<C> ab(a.begin() + batch * k * m, a.begin() + (batch + 1) * k * m);
    const std::vector<C> bb(b.begin() + batch * k * n, b.begin() + (batch + 1) * k * n);
    // The reference gets zeros instead of the NaNs, because it does multiply C by beta.
    const auto expected = reference_gemm(true, false, true, m, n, k, C(1), ab, k, bb, k, C(0), std::vector<C>(m * n), m);
    for (int i = 0; i < m * n; ++i) EXPECT_EQ(got[batch * m * n + i], expected[i]);
  }
  cublasDestroy(h);
  cudaFree(da);
  cudaFree(db);
  cudaFree(dc);
}

// Unlike GemmCase this carries the shape too, since the widths decide which parts of the product
// loop run.
struct ConjugateCase {
  cublasOperation_t ta, tb;
  int m, n, k;
};

class EmulatedConjugateGemm : public Emulation, public ::testing::WithParamInterface<ConjugateCase> {};

// Conjugated operands of the widths the product loop forms in vector bands
// (16, 8, 4 and the rest), within the rounding of a k-term complex sum.
TEST_P(EmulatedConjugateGemm, ComplexBatchesMatchTheColumnMajorDefinition) {
  using C = std::complex<float>;
  const auto [ta, tb, m, n, k] = GetParam();
  const int batches = 3;
  const int lda = ta == CUBLAS_OP_N ? m : k, ldb = tb == CUBLAS_OP_N ? k : n;
  // Elements per batch, also passed as the stride between batches. For m = 29, n = 5, k = 9 with
  // both operands conjugated, A takes 9 * 29 = 261 and B takes 5 * 9 = 45.
  const int a_size = lda * (ta == CUBLAS_OP_N ? k : m), b_size = ldb * (tb == CUBLAS_OP_N ? n : k);
  // A nonzero C together with beta = 2 makes the old contents count: they add 1 - 2i to each
  // element.
  std::vector<C> a(a_size * batches), b(b_size * batches), c(m * n * batches, C(0.5f, -1.0f));
  for (size_t i = 0; i < a.size(); ++i) a[i] = C(std::sin(0.7f * i), std::cos(1.3f * i));
  for (size_t i = 0; i < b.size(); ++i) b[i] = C(std::cos(0.3f * i), -std::sin(0.9f * i));
  auto* da = device_alloc<cuComplex>(a.size());
  auto* db = device_alloc<cuComplex>(b.size());
  auto* dc = device_alloc<cuComplex>(c.size());
  cudaMemcpy(da, a.data(), a.size() * sizeof(C), cudaMemcpyHostToDevice);
  cudaMemcpy(db, b.data(), b.size() * sizeof(C), cudaMemcpyHostToDevice);
  cudaMemcpy(dc, c.data(), c.size() * sizeof(C), cudaMemcpyHostToDevice);
  cublasHandle_t h = nullptr;
  ASSERT_EQ(cublasCreate(&h), CUBLAS_STATUS_SUCCESS);
  const cuComplex alpha{1.0f, 0.0f}, beta{2.0f, 0.0f};
  ASSERT_EQ(cublasCgemmStridedBatched(h, ta, tb, m, n, k, &alpha, da, lda, a_size, db, ldb, b_size, &beta, dc, m,
                                      m * n, batches),
            CUBLAS_STATUS_SUCCESS);
  std::vector<C> got(c.size());
  cudaMemcpy(got.data(), dc, got.size() * sizeof(C), cudaMemcpyDeviceToHost);
  for (int batch = 0; batch < batches; ++batch) {
    std::vector<C> ab(a.begin() + batch * a_size, a.begin() + (batch + 1) * a_size);
    std::vector<C> bb(b.begin() + batch * b_size, b.begin() + (batch + 1) * b_size);
    // reference_gemm can conjugate only A, so B is conjugated in this batch's copy first. A plain
    // transpose leaves it as it is.
    if (tb == CUBLAS_OP_C)
      for (C& v : bb) v = std::conj(v);
    const auto expected = reference_gemm(ta != CUBLAS_OP_N, tb != CUBLAS_OP_N, ta == CUBLAS_OP_C, m, n, k, C(1), ab,
                                         lda, bb, ldb, C(2), std::vector<C>(m * n, C(0.5f, -1.0f)), m);
    // Sines and cosines do not sum exactly in float, so the allowed error grows with the number of
    // terms: 1.2e-5 for k = 3 and 6.4e-5 for k = 16.
    for (int i = 0; i < m * n; ++i)
      EXPECT_LE(std::abs(got[batch * m * n + i] - expected[i]), 4e-6f * k) << "batch " << batch << " element " << i;
  }
  cublasDestroy(h);
  for (cuComplex* p : {da, db, dc}) cudaFree(p);
}

// The values of m exercise different splits: 16 is one full band, 29 is 16 + 8 + 4 + 1, 13 is 8 +
// 4 + 1, and 70 is four bands of 16 plus 4 + 2. The last case conjugates nothing.
INSTANTIATE_TEST_SUITE_P(Shapes, EmulatedConjugateGemm,
                         ::testing::Values(ConjugateCase{CUBLAS_OP_C, CUBLAS_OP_N, 16, 16, 16},
                                           ConjugateCase{CUBLAS_OP_N, CUBLAS_OP_C, 16, 16, 16},
                                           ConjugateCase{CUBLAS_OP_C, CUBLAS_OP_C, 29, 5, 9},
                                           ConjugateCase{CUBLAS_OP_C, CUBLAS_OP_T, 13, 7, 3},
                                           ConjugateCase{CUBLAS_OP_N, CUBLAS_OP_N, 70, 2, 4}));

TEST_F(Emulation, GemmRefusesHostOperands) {
  std::vector<float> host(4, 1.0f);
  float* dc = device_alloc<float>(4);
  cublasHandle_t h = nullptr;
  ASSERT_EQ(cublasCreate(&h), CUBLAS_STATUS_SUCCESS);
  const float one = 1.0f, zero = 0.0f;
  // The sizes and leading dimensions are valid, so the host pointers are the reason for the
  // failure.
  EXPECT_EQ(cublasSgemm(h, CUBLAS_OP_N, CUBLAS_OP_N, 2, 2, 2, &one, host.data(), 2, host.data(), 2, &zero, dc, 2),
            CUBLAS_STATUS_EXECUTION_FAILED);
  // Here the memory is on the device but lda = 1 is smaller than the 2 rows of A, which is
  // reported as a bad argument and not as a failed execution.
  EXPECT_EQ(cublasSgemm(h, CUBLAS_OP_N, CUBLAS_OP_N, 2, 2, 2, &one, dc, 1, dc, 2, &zero, dc, 2),
            CUBLAS_STATUS_INVALID_VALUE);
  cublasDestroy(h);
  cudaFree(dc);
}

}  // namespace
#endif
